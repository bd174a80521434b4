#include "audio_doctor/plugins/ScanChild.h"

#include "audio_doctor/plugins/Lv2BundleReader.h"
#include "audio_doctor/engine/CsvWriter.h"
#include "platform/IsolatedChildProcess.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kestrin::plugins
{
namespace
{
juce::File argumentPath (const juce::String& argument)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (argument);
}

void findVst3Plugins (const juce::File& bundle, juce::OwnedArray<juce::PluginDescription>& found)
{
    juce::VST3PluginFormat format;
    format.findAllTypesForFile (found, bundle.getFullPathName());
}

// The framework's LV2 format cannot tell which bundle a plug-in comes from: the bundle's own
// plug-ins are listed from its metadata (here with generated manifests too), then described
// by the format after it has loaded the bundle's folder.
void findLv2Plugins (const juce::File& bundle, juce::OwnedArray<juce::PluginDescription>& found)
{
    const auto declared = Lv2BundleReader::describePlugins (bundle, Lv2BundleReader::Manifests::includingGenerated);

    if (declared.empty())
        return;

    juce::LV2PluginFormat format;
    format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);

    for (const auto& plugin : declared)
    {
        const auto before = found.size();
        format.findAllTypesForFile (found, plugin.fileOrIdentifier);

        for (int i = before; i < found.size(); ++i)
            found[i]->hasSharedContainer = plugin.hasSharedContainer;
    }
}
// The catalogue reads an LV2 bundle here, where malformed metadata can only end this child:
// first what its Turtle files declare (no plug-in code is loaded), and only when that gives
// nothing usable the generated manifests and the framework's format.
void findDeclaredLv2Plugins (const juce::File& bundle, juce::OwnedArray<juce::PluginDescription>& found)
{
    for (const auto& description : Lv2BundleReader::describePlugins (bundle, Lv2BundleReader::Manifests::declaredOnly))
        found.add (new juce::PluginDescription (description));

    if (found.isEmpty())
        findLv2Plugins (bundle, found);
}
} // namespace

std::optional<int> ScanChild::runIfRequested (const juce::StringArray& arguments)
{
    const auto index = arguments.indexOf (commandLineSwitch);

    if (index < 0)
        return std::nullopt;

    if (index + 2 >= arguments.size() || arguments[index + 1].isEmpty() || arguments[index + 2].isEmpty())
        return usageExitCode;

    // A scanner whose parent was killed ends with it.
    if (! orbantis::platform::IsolatedChildProcess::endWithParent())
        return failedExitCode;

    return run (argumentPath (arguments[index + 1]), argumentPath (arguments[index + 2]));
}

std::optional<int> ScanChild::runIfRequested (int argc, const char* const* argv)
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    return runIfRequested (arguments);
}

int ScanChild::run (const juce::File& bundle, const juce::File& resultFile)
{
    juce::OwnedArray<juce::PluginDescription> found;

    if (! bundle.isDirectory())
        return failedExitCode;

    if (bundle.hasFileExtension (".vst3"))
        findVst3Plugins (bundle, found);
    else if (bundle.hasFileExtension (".lv2"))
        findDeclaredLv2Plugins (bundle, found);
    else
        return failedExitCode;

    juce::XmlElement result ("SCAN_RESULT");

    for (const auto* description : found)
        result.addChildElement (description->createXml().release());

    return orbantis::audio_doctor::writeTextWithCrlf (resultFile, result.toString().toStdString()) ? 0 : failedExitCode;
}
} // namespace kestrin::plugins
