#include "audio_doctor/plugins/ScanChild.h"

#include "audio_doctor/engine/CsvWriter.h"
#include "audio_doctor/plugins/AudioDoctorPluginHost.h"
#include "audio_doctor/plugins/Catalog.h"
#include "audio_doctor/plugins/Lv2BundleReader.h"
#include "platform/DesktopDisplay.h"
#include "platform/IsolatedChildProcess.h"
#include "platform/Lv2UiGuard.h"
#include "platform/Lv2WorldGate.h"
#include "platform/RegularFileRead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/resource.h>

namespace kestrin::plugins
{
namespace
{
// Sanitiser run-times reserve terabytes of address space for themselves.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceCanBeLimited = false;
#else
constexpr bool kAddressSpaceCanBeLimited = true;
#endif

juce::File argumentPath (const juce::String& argument)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (argument);
}

void limitAddressSpace()
{
    if (! kAddressSpaceCanBeLimited)
        return;

    rlimit limit {};

    if (::getrlimit (RLIMIT_AS, &limit) != 0)
        return;

    const auto bytes = (rlim_t) ScanChild::addressSpaceLimitBytes;

    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > bytes)
    {
        limit.rlim_cur = bytes;
        ::setrlimit (RLIMIT_AS, &limit);
    }
}

int writeResult (const juce::XmlElement& result, const juce::File& resultFile)
{
    // The result is the child's own file: failing to write it says nothing about the bundle.
    return orbantis::audio_doctor::writeTextWithCrlf (resultFile, result.toString().toStdString())
               ? 0
               : ScanChild::environmentExitCode;
}

void findVst3Plugins (const juce::File& bundle, juce::OwnedArray<juce::PluginDescription>& found)
{
    juce::VST3PluginFormat format;
    format.findAllTypesForFile (found, bundle.getFullPathName());
}

// The framework's LV2 format cannot tell which bundle a plug-in comes from: the bundle's own
// plug-ins are listed from its metadata (here with generated manifests too), then described
// by the format after it has loaded the bundle (the only one it may load here).
void findLv2Plugins (const juce::File& bundle, juce::OwnedArray<juce::PluginDescription>& found)
{
    const auto declared = Lv2BundleReader::describePlugins (bundle, Lv2BundleReader::Manifests::includingGenerated);

    if (declared.empty())
        return;

    orbantis::platform::Lv2WorldGate::admit (bundle);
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
void findDeclaredLv2Plugins (const juce::File& bundle, juce::OwnedArray<juce::PluginDescription>& found,
                             juce::XmlElement& result)
{
    std::map<juce::String, Lv2BundleReader::PortUnits> units;

    for (const auto& description : Lv2BundleReader::describePlugins (bundle, Lv2BundleReader::Manifests::declaredOnly, &units))
        found.add (new juce::PluginDescription (description));

    if (found.isEmpty())
        findLv2Plugins (bundle, found);

    for (const auto& [uri, portUnits] : units)
        result.addChildElement (Catalog::makePortUnitsElement (uri, portUnits).release());
}

// A few blocks of quiet noise, two channels, at the editable sample rate.
orbantis::audio_doctor::Asset makeTrialSignal()
{
    orbantis::audio_doctor::Asset dry;
    dry.name = "trial";
    dry.sampleRate = orbantis::audio_doctor::PluginHost::kEditableSampleRate;
    dry.buffer.setSize (2, ScanChild::trialBlocks * orbantis::audio_doctor::PluginHost::kEditableBlockSize);
    juce::Random random (1);

    for (int channel = 0; channel < dry.buffer.getNumChannels(); ++channel)
        for (int i = 0; i < dry.buffer.getNumSamples(); ++i)
            dry.buffer.setSample (channel, i, 0.1f * (random.nextFloat() * 2.0f - 1.0f));

    return dry;
}
} // namespace

std::optional<int> ScanChild::runIfRequested (const juce::StringArray& arguments)
{
    const auto scanIndex = arguments.indexOf (commandLineSwitch);
    const auto trialIndex = arguments.indexOf (trialSwitch);

    if (scanIndex < 0 && trialIndex < 0)
        return std::nullopt;

    const auto index = scanIndex >= 0 ? scanIndex : trialIndex;
    const auto count = scanIndex >= 0 ? 2 : 3;

    for (int i = index + 1; i <= index + count; ++i)
        if (i >= arguments.size() || arguments[i].isEmpty())
            return usageExitCode;

    // A child whose parent was killed ends with it.
    if (! orbantis::platform::IsolatedChildProcess::endWithParent())
        return failedExitCode;

    limitAddressSpace();

    if (scanIndex >= 0)
        return run (argumentPath (arguments[index + 1]), argumentPath (arguments[index + 2]));

    return runTrial (argumentPath (arguments[index + 1]), arguments[index + 2], argumentPath (arguments[index + 3]));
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
    juce::XmlElement result ("SCAN_RESULT");

    if (! bundle.isDirectory() || orbantis::platform::findSpecialFileInside (bundle, Catalog::bundleDepth) != juce::File())
        return failedExitCode;

    if (bundle.hasFileExtension (".vst3"))
    {
        findVst3Plugins (bundle, found);
    }
    else if (bundle.hasFileExtension (".lv2"))
    {
        // Without the LV2 specifications no plug-in class can be told apart from another.
        if (! Lv2BundleReader::prepareCoreBundles())
            return environmentExitCode;

        findDeclaredLv2Plugins (bundle, found, result);
    }
    else
    {
        return failedExitCode;
    }

    for (const auto* description : found)
        result.addChildElement (description->createXml().release());

    return writeResult (result, resultFile);
}

int ScanChild::runTrial (const juce::File& bundle, const juce::String& identifier, const juce::File& resultFile)
{
    juce::XmlElement result ("TRIAL_RESULT");
    orbantis::audio_doctor::PluginHost host;
    juce::String error;

    // What the workbench does with a plug-in: load it (an instance prepared for editing), render
    // through a fresh instance of it, read its state, open its own editor, let it go.
    if (host.loadPluginFromFile (bundle, error, nullptr, identifier))
    {
        const auto rendered = host.renderOffline (makeTrialSignal(), nullptr, 0.0);
        error = rendered.error;

        juce::MemoryBlock state;
        juce::String stateError;
        host.captureCurrentState (state, stateError);

        // The result says that the editor is being tried before it is, so that an editor
        // that crashes or freezes this process counts against the editor only.
        if (error.isEmpty() && hasOwnEditorToProbe (host))
        {
            result.setAttribute ("error", error);
            result.setAttribute (editorAttribute, editorProbing);

            if (const auto written = writeResult (result, resultFile); written != 0)
                return written;

            result.setAttribute (editorAttribute, probeOwnEditor (host) ? editorOpened : editorFailed);
        }

        host.clearPlugin();
    }

    result.setAttribute ("error", error);
    return writeResult (result, resultFile);
}

bool ScanChild::hasOwnEditorToProbe (orbantis::audio_doctor::PluginHost& host)
{
    juce::String error;
    return orbantis::platform::DesktopDisplay::isAvailable() && host.ensureEditableInstance (error)
        && host.editableInstance != nullptr && host.editableInstance->hasEditor();
}

bool ScanChild::probeOwnEditor (orbantis::audio_doctor::PluginHost& host)
{
    using orbantis::audio_doctor::PluginHost;
    orbantis::audio_doctor::HostEditorActivationConfiguration request;
    request.requested = true;
    request.settleMilliseconds = editorProbeMilliseconds;
    orbantis::audio_doctor::HostEditorActivationResult activation;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::String error;

    // An LV2 UI that does not open still leaves the framework an (empty) editor.
    const auto failedBefore = orbantis::platform::Lv2UiGuard::getFailedInstantiationCount();
    const auto shown = PluginHost::activateEditorForOfflineRender (*host.editableInstance, request, editor, activation, error);
    PluginHost::releaseActivatedEditor (editor);
    return shown && orbantis::platform::Lv2UiGuard::getFailedInstantiationCount() == failedBefore;
}
} // namespace kestrin::plugins
