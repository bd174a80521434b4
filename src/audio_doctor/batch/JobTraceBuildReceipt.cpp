// The build receipt of a traced job: its statements about the running executable, the
// plug-in binary and the two declaration files, each checked against the file by MD5.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobValueConversions.h"
#include "audio_doctor/engine/BoundedJson.h"
#include "platform/IsolatedChildProcess.h"

namespace orbantis::audio_doctor
{
namespace
{
// An MD5 digest is 16 bytes, and each byte is written as two hex digits.
constexpr int kMd5HexCharacters = 32;
// A receipt must hold exactly these seven root members. The array's size gives the required member
// count, so a field added here makes every receipt without it fail.
constexpr std::array<const char*, 7> kReceiptFields { "bindingStatus",    "buildId",         "doctorBinaryPath",
                                                      "doctorBinaryMd5",  "pluginBinaryPath", "pluginBinaryMd5",
                                                      "sourceFiles" };
// The array's size is also the number of bindings that sourceFiles must hold.
constexpr std::array<const char*, 2> kBoundSourceFileNames { "AudioDoctorJobRunner.h", "AudioDoctorPluginHost.h" };

// A value that is not an object counts as 0 members, so it fails the comparisons with 7 and 2
// below without a separate test.
int memberCount (const juce::var& value)
{
    auto* object = value.getDynamicObject();
    return object != nullptr ? object->getProperties().size() : 0;
}

// Only presence is tested: a member whose value is null still counts. The values are checked
// later, where they are read.
bool hasMember (const juce::var& value, const char* name)
{
    auto* object = value.getDynamicObject();
    return object != nullptr && object->getProperties().contains (name);
}

// The path with "." and ".." steps worked out by their text, so that a path whose text starts
// inside a bundle but steps out of it is not taken as inside.
juce::File withoutDotSteps (const juce::File& file)
{
    // The steps that remain form a stack, with the deepest directory last. For "/a/b.vst3/../c" it
    // grows to a, b.vst3, loses b.vst3 at "..", and ends as a, c.
    juce::StringArray kept;

    for (const auto& step : juce::StringArray::fromTokens (file.getFullPathName(), "/", {}))
    {
        // The leading "/" and doubled slashes produce empty tokens, which are not steps.
        if (step.isEmpty() || step == ".")
            continue;

        // With nothing left to remove, the range is clipped to empty, so ".." at the root stays at
        // the root.
        if (step == "..")
            kept.removeRange (kept.size() - 1, 1);
        else
            kept.add (step);
    }

    return juce::File ("/" + kept.joinIntoString ("/"));
}
} // namespace

// The checks run in a fixed order and the first failure ends them with its own message in error.
// The receipt argument is assigned only after the last check, so on failure the caller's value is
// unchanged.
bool JobRunner::loadAndValidateBuildReceipt (const juce::File& receiptFile, const juce::var& pluginSpec,
                                             juce::var& receipt, juce::String& error) const
{
    if (receiptFile.getFullPathName().isEmpty() || ! receiptFile.existsAsFile())
    {
        error = "Trace build receipt does not exist: " + receiptFile.getFullPathName();
        return false;
    }

    const auto root = parseBoundedJson (receiptFile.loadFileAsString());

    if (! root.isObject())
    {
        error = "Trace build receipt is not a JSON object.";
        return false;
    }

    // An equal count together with the loop below means exactly the listed fields. Eight members
    // that include all seven fail here; seven members with one misspelt pass here and fail in the
    // loop.
    if (memberCount (root) != (int) kReceiptFields.size())
    {
        error = "Trace build receipt has missing or extra root fields.";
        return false;
    }

    for (const auto* field : kReceiptFields)
    {
        if (! hasMember (root, field))
        {
            error = "Trace build receipt is missing field: " + juce::String (field);
            return false;
        }
    }

    // The status is compared with its letter case, and a buildId of blanks alone counts as
    // missing.
    if (getString (root, "bindingStatus", {}) != "BOUND" || getString (root, "buildId", {}).trim().isEmpty())
    {
        error = "Trace build receipt is not BOUND or lacks a buildId.";
        return false;
    }

    const auto doctorBinary = resolveJobPath (getString (root, "doctorBinaryPath", {}));

    // Path texts are compared here, not contents. The digest test that follows then reads the file
    // at the running executable's own path, so an identical copy elsewhere does not match.
    if (doctorBinary.getFullPathName() != platform::IsolatedChildProcess::getCurrentExecutable().getFullPathName())
    {
        error = "Trace build receipt doctorBinaryPath is not the running executable.";
        return false;
    }

    if (! validateReceiptFileIdentity (doctorBinary, getString (root, "doctorBinaryMd5", {}), "Doctor binary", error))
        return false;

    // Letter case counts: two bundle names that differ only in case are two bundles here.
    const auto pluginText = getString (pluginSpec, "path", getString (pluginSpec, "plugin_id_or_path", {}));
    // Both paths are reduced before isAChildOf, which works on path text:
    // "/p/A.vst3/../B.vst3/bin" begins with "/p/A.vst3/" but reduces to "/p/B.vst3/bin".
    const auto pluginBundle = withoutDotSteps (resolveJobPath (pluginText));
    const auto pluginBinary = withoutDotSteps (resolveJobPath (getString (root, "pluginBinaryPath", {})));

    // Equality covers a plug-in that is a single file, and isAChildOf covers a binary at any depth
    // inside a bundle. An empty plug-in text is refused whatever path it resolves to.
    if (pluginText.isEmpty() || ! (pluginBinary == pluginBundle || pluginBinary.isAChildOf (pluginBundle)))
    {
        error = "Trace build receipt pluginBinaryPath is not the pluginA plug-in or inside it.";
        return false;
    }

    if (! validateReceiptFileIdentity (pluginBinary, getString (root, "pluginBinaryMd5", {}), "Plugin binary", error))
        return false;

    const auto sourceFiles = getObject (root, "sourceFiles");

    if (! sourceFiles.isArray() || sourceFiles.size() != (int) kBoundSourceFileNames.size())
    {
        error = "Trace build receipt must bind exactly JobRunner and PluginHost source files.";
        return false;
    }

    // Remembering one name is enough because there are exactly two bindings: both names must be
    // allowed and the second must differ from the first, so each file is bound once. A third bound
    // file would need a fuller record of names and a third comparison in allowed.
    juce::String firstName;

    for (const auto& binding : *sourceFiles.getArray())
    {
        if (! binding.isObject())
        {
            error = "Trace build receipt source binding is not an object.";
            return false;
        }

        // Two members that include both names leave no room for an extra one.
        if (memberCount (binding) != 2 || ! hasMember (binding, "path") || ! hasMember (binding, "md5"))
        {
            error = "Trace build receipt source binding has missing or extra fields.";
            return false;
        }

        const auto file = resolveJobPath (getString (binding, "path", {}));
        const auto name = file.getFileName();
        const auto allowed = name == kBoundSourceFileNames[0] || name == kBoundSourceFileNames[1];

        if (! allowed || name == firstName)
        {
            error = "Trace build receipt source binding names an unexpected or repeated file.";
            return false;
        }

        if (! validateReceiptFileIdentity (file, getString (binding, "md5", {}), name, error))
            return false;

        firstName = name;
    }

    receipt = root;
    error.clear();
    return true;
}

// Shared by the executable, the plug-in binary and the source files; label opens the messages that
// concern the digest. The expected text is checked before the file is read, so a malformed digest
// costs no file access.
bool JobRunner::validateReceiptFileIdentity (const juce::File& file, const juce::String& expectedMd5,
                                             const juce::String& label, juce::String& error)
{
    // The length test is needed as well, since containsOnly accepts an empty text. Upper-case
    // digits are refused because the comparison below is by exact text.
    if (expectedMd5.length() != kMd5HexCharacters || ! expectedMd5.containsOnly ("0123456789abcdef"))
    {
        error = label + " receipt MD5 is not lowercase hexadecimal.";
        return false;
    }

    juce::String actual, digestError;

    if (! PluginHost::computeFileMd5 (file, actual, digestError))
    {
        // The digest routine's own message is passed on as it is, without the label.
        error = digestError;
        return false;
    }

    if (actual != expectedMd5)
    {
        error = label + " receipt MD5 does not match the current file.";
        return false;
    }

    return true;
}
} // namespace orbantis::audio_doctor
