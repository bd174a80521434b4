// The build receipt of a traced job: its shape, and each statement checked against its file.
#include "TraceTestSupport.h"

#include <functional>

namespace orbantis::test
{
namespace
{
// Each case takes a freshly made receipt, changes one statement, writes it to disk and has it
// loaded again. The exact message matters as much as the refusal, because it shows that the
// intended check stopped the receipt and not an earlier one.
TEST_F (TraceJobTest, ReceiptStatementsAreCheckedAgainstTheirFiles)
{
    const auto executable = platform::IsolatedChildProcess::getCurrentExecutable();
    // The copy has the same bytes as the running executable, so its MD5 still agrees with the
    // receipt and the path is all that can be refused.
    const auto copy = temp.getChildFile ("elsewhere").getChildFile (executable.getFileName());
    ASSERT_TRUE (copy.getParentDirectory().createDirectory());
    ASSERT_TRUE (executable.copyFileTo (copy));

    const auto bundle = fixtureVst3Bundle().getFullPathName();
    const auto module = fixtureVst3Module().getFullPathName();
    // Lower-cases the last component of the bundle path and keeps the rest: /p/Name.vst3/x becomes
    // /p/name.vst3/x.
    const auto otherCase = bundle.upToLastOccurrenceOf ("/", true, false)
                         + bundle.fromLastOccurrenceOf ("/", false, false).toLowerCase()
                         + module.fromFirstOccurrenceOf (bundle, false, false);
    // If the bundle name had no upper-case letter, the changed path would equal the module path,
    // which another case expects to be accepted.
    ASSERT_NE (otherCase, module);
    // Another bundle's module, with the same bytes (the variants are copies of one build).
    const auto outsideModule = fixtureVst3Module (FixtureEffectVariant::mono)
                                   .getFullPathName()
                                   .fromFirstOccurrenceOf (fixturePluginFolder().getFullPathName(), false, false);
    // outsideModule starts with a slash, so the joined text begins with the bundle's path and then
    // climbs out of it. The file has to exist, or the case could be refused for an absent file and
    // would prove nothing about the location.
    ASSERT_TRUE (juce::File (bundle + "/.." + outsideModule).existsAsFile());

    struct Case
    {
        const char* what;
        // Edits the receipt in place, before it is written to disk.
        std::function<void (juce::DynamicObject& receipt)> change;
        const char* error; // null: accepted
    };

    // Gives one entry of sourceFiles for editing. A var holds its object by shared reference, so
    // changes made through the result reach the receipt itself. Entry 1 is the
    // AudioDoctorPluginHost.h binding, as the message of the last case shows.
    const auto binding = [] (juce::DynamicObject& receipt, int entry) -> juce::DynamicObject&
    { return *receipt.getProperty ("sourceFiles")[entry].getDynamicObject(); };

    // Some changes are built to get past an earlier check. The misspelt member adds buildID and
    // removes buildId, so the count of seven root members still holds and the absent field is what
    // gets reported. The wrong digests are borrowed from another statement of the same receipt, so
    // they are well formed and fail on the comparison with the file.
    const Case cases[] = {
        { "as written", [] (auto&) {}, nullptr },
        { "the module inside the pluginA bundle", [&] (auto& r) { r.setProperty ("pluginBinaryPath", module); }, nullptr },
        { "upper-case MD5",
          [] (auto& r) { r.setProperty ("doctorBinaryMd5", r.getProperty ("doctorBinaryMd5").toString().toUpperCase()); },
          "Doctor binary receipt MD5 is not lowercase hexadecimal." },
        { "an eighth member", [] (auto& r) { r.setProperty ("builtBy", "ci"); },
          "Trace build receipt has missing or extra root fields." },
        { "a misspelt member",
          [] (auto& r) { r.setProperty ("buildID", "x"); r.removeProperty ("buildId"); },
          "Trace build receipt is missing field: buildId" },
        { "bound in lower case", [] (auto& r) { r.setProperty ("bindingStatus", "bound"); },
          "Trace build receipt is not BOUND or lacks a buildId." },
        { "a blank buildId", [] (auto& r) { r.setProperty ("buildId", "  "); },
          "Trace build receipt is not BOUND or lacks a buildId." },
        { "a copy of the executable elsewhere",
          [&] (auto& r) { r.setProperty ("doctorBinaryPath", copy.getFullPathName()); },
          "Trace build receipt doctorBinaryPath is not the running executable." },
        { "a plug-in path that differs in letter case",
          [&] (auto& r) { r.setProperty ("pluginBinaryPath", otherCase); },
          "Trace build receipt pluginBinaryPath is not the pluginA plug-in or inside it." },
        { "a path that starts inside the bundle and leaves it",
          [&] (auto& r) { r.setProperty ("pluginBinaryPath", bundle + "/.." + outsideModule); },
          "Trace build receipt pluginBinaryPath is not the pluginA plug-in or inside it." },
        { "a plug-in digest of another file",
          [] (auto& r) { r.setProperty ("pluginBinaryMd5", r.getProperty ("doctorBinaryMd5")); },
          "Plugin binary receipt MD5 does not match the current file." },
        { "one source binding", [] (auto& r) { r.getProperty ("sourceFiles").getArray()->remove (1); },
          "Trace build receipt must bind exactly JobRunner and PluginHost source files." },
        { "the same header twice",
          [&] (auto& r) { binding (r, 1).setProperty ("path", binding (r, 0).getProperty ("path")); },
          "Trace build receipt source binding names an unexpected or repeated file." },
        { "another file", [&] (auto& r) { binding (r, 1).setProperty ("path", module); },
          "Trace build receipt source binding names an unexpected or repeated file." },
        { "a binding with an extra member", [&] (auto& r) { binding (r, 0).setProperty ("size", 1); },
          "Trace build receipt source binding has missing or extra fields." },
        { "a binding that is not an object",
          [] (auto& r) { r.getProperty ("sourceFiles").getArray()->set (0, "AudioDoctorJobRunner.h"); },
          "Trace build receipt source binding is not an object." },
        { "a header digest of another file",
          [&] (auto& r) { binding (r, 1).setProperty ("md5", binding (r, 0).getProperty ("md5")); },
          "AudioDoctorPluginHost.h receipt MD5 does not match the current file." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Made anew for each case because the change edits the object; a shared receipt would
        // carry one case's fault into the next.
        const auto receipt = makeReceipt();
        c.change (*receipt.getDynamicObject());
        writeReceipt (receipt);

        JobRunner checker;
        // Both outputs start with old content, so an accepted receipt has to replace the stored
        // value and empty the failure text, not merely leave them alone.
        juce::var stored ("stale");
        juce::String failure ("stale");
        const auto accepted = checker.loadAndValidateBuildReceipt (receiptFile(), makeSpec ({}), stored, failure);

        if (c.error == nullptr)
        {
            EXPECT_TRUE (accepted) << failure;
            EXPECT_TRUE (failure.isEmpty());
            // Compared as text: the stored receipt was parsed from the file and is a different
            // object, and two vars holding objects are equal only when they hold the same one.
            EXPECT_EQ (juce::JSON::toString (stored), juce::JSON::toString (receipt));
        }
        else
        {
            EXPECT_FALSE (accepted);
            EXPECT_EQ (failure, c.error);
        }
    }
}

TEST_F (TraceJobTest, AReceiptThatIsNotThereOrNotAnObjectIsRefused)
{
    // One checker and one failure text serve all the calls, so every refusal must overwrite the
    // message of the one before.
    JobRunner checker;
    juce::var stored;
    juce::String failure;

    // A folder is passed where a file is expected. It exists on disk, but the loader reports it as
    // a receipt that does not exist.
    EXPECT_FALSE (checker.loadAndValidateBuildReceipt (temp.getFolder(), makeSpec ({}), stored, failure));
    EXPECT_EQ (failure, "Trace build receipt does not exist: " + temp.getFolder().getFullPathName());

    const juce::String notAnObject = "Trace build receipt is not a JSON object.";
    // The JSON array gets past the object check and is stopped by the check of the root fields;
    // the other three texts are stopped at the object check. The last text opens 100000 nested
    // objects and closes none.
    const std::pair<juce::String, juce::String> cases[] {
        { "[1, 2]", "Trace build receipt has missing or extra root fields." },
        { "not json", notAnObject },
        { "\"BOUND\"", notAnObject },
        { juce::String::repeatedString ("{\"a\": ", 100000), notAnObject }, // too deep to read safely
    };

    for (const auto& [text, expected] : cases)
    {
        // Keeps the label short; the nested text is 600000 characters long.
        SCOPED_TRACE (text.substring (0, 20));
        receiptFile().replaceWithText (text);
        EXPECT_FALSE (checker.loadAndValidateBuildReceipt (receiptFile(), makeSpec ({}), stored, failure));
        EXPECT_EQ (failure, expected);
    }
}

// The order of the checks is the point: first the form of the digest, then whether the file
// exists, then its content. The label given by the caller opens the message about the digest.
TEST_F (TraceJobTest, AFileIdentityIsCheckedOnlyAgainstAWellFormedDigest)
{
    const auto missing = temp.getChildFile ("missing.bin");
    const auto file = temp.getChildFile ("a.txt");
    // The file holds the single byte "a", whose MD5 is the lower-case digest used below.
    file.replaceWithText ("a");
    juce::String failure ("kept");

    // The digest text is refused before the (missing) file is read.
    EXPECT_FALSE (JobRunner::validateReceiptFileIdentity (missing, "0CC175B9C0F1B6A831C399E269772661", "Label", failure));
    EXPECT_EQ (failure, "Label receipt MD5 is not lowercase hexadecimal.");
    // One digit short, 31 instead of 32: a wrong length gives the same message as upper-case
    // letters.
    EXPECT_FALSE (JobRunner::validateReceiptFileIdentity (missing, "0cc175b9c0f1b6a831c399e26977266", "Label", failure));
    EXPECT_EQ (failure, "Label receipt MD5 is not lowercase hexadecimal.");
    // With a well-formed digest the check goes on to the file, and only now is its absence
    // reported.
    EXPECT_FALSE (JobRunner::validateReceiptFileIdentity (missing, "0cc175b9c0f1b6a831c399e269772661", "Label", failure));
    EXPECT_EQ (failure, "File does not exist: " + missing.getFullPathName());

    failure = "kept";
    EXPECT_TRUE (JobRunner::validateReceiptFileIdentity (file, "0cc175b9c0f1b6a831c399e269772661", "Label", failure));
    // Success leaves the caller's failure text as it was, unlike loadAndValidateBuildReceipt,
    // which empties it.
    EXPECT_EQ (failure, "kept");
}
} // namespace
} // namespace orbantis::test
