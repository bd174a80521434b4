/*
 * Checks bundle inspection and trial runs end to end: scanner children are started on copied
 * fixtures, system LV2 bundles and malformed metadata, and the tests look at the returned outcome
 * and at what the cache keeps. Failures fall into two groups that decide what is remembered:
 * faults of the bundle are cached as valid entries, while faults of the computer and cancelled
 * runs leave no verdict. Trial runs build on a finished inspection, since the effect's identifier
 * string it yields is passed to runTrial and readTrialVerdict. Scripts and scoped overrides must
 * be in place before the call they affect.
 */
#include "CatalogTestSupport.h"

#include "FixturePlugins.h"
#include "audio_doctor/plugins/ScanChild.h"
#include "support/FifoRelease.h"
#include "support/Lv2TestBundles.h"

#include "audio_doctor/plugins/Lv2ScanWatch.h"

#include <atomic>
#include <csignal>
#include <optional>
#include <thread>

#include <sys/resource.h>

namespace kestrin::plugins::test
{
namespace
{
using orbantis::test::FixtureEffectVariant;
using orbantis::test::fixtureVst3Bundle;
using orbantis::test::makeLv2Bundle;

struct Inspection
{
    bool result = false;
    std::vector<juce::PluginDescription> effects;
    juce::String error;
    double seconds = 0;
    double scannerProcessorSeconds = 0;  // what the scanner child used, user and system
};

// The processor time of this process's children that have ended and been waited for.
double processorSecondsOfEndedChildren()
{
    rusage usage {};
    ::getrusage (RUSAGE_CHILDREN, &usage);
    // A timeval splits the time into whole seconds and microseconds: 2 s and 500000 microseconds
    // give 2.5.
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec / 1.0e6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

// Runs one inspection and measures it twice: wall-clock time, and the processor time that ended
// children gained meanwhile. The second figure is for the whole process, so it belongs to this
// scanner only as long as nothing else here reaps a child during the call. It also needs
// inspectBundle to have waited for the child before returning, otherwise the child's time is not
// counted yet.
Inspection inspect (const juce::File& bundle, const std::function<bool()>& shouldCancel = {})
{
    Inspection inspection;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto childrenBefore = processorSecondsOfEndedChildren();
    inspection.result = Catalog::inspectBundle (bundle, inspection.effects, inspection.error, shouldCancel);
    inspection.scannerProcessorSeconds = processorSecondsOfEndedChildren() - childrenBefore;
    inspection.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    return inspection;
}

juce::StringArray scanResultFilesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "scan-*"))
        names.add (f.getFileName());
    return names;
}

// Keeps the plug-in copies and the cache below one temporary folder. GoogleTest builds a new
// fixture object for each test, so a cache entry or a changed bundle copy from one test is not
// carried into the next.
class BundleScanTest : public ::testing::Test
{
protected:
    // Tests get a copy, since some of them add files to a bundle or alter its module, which must
    // not touch the shared fixture.
    juce::File copyOf (FixtureEffectVariant variant)
    {
        return copyBundle (fixtureVst3Bundle (variant), plugins);
    }

    TemporaryFolder temp;
    juce::File plugins = temp.getChildFile ("plugins");
    ScopedCacheFolder cache { temp.getChildFile ("cache") };
};

TEST_F (BundleScanTest, OutcomeTable)
{
    const auto brokenLv2 = plugins.getChildFile ("Broken.lv2");
    brokenLv2.createDirectory();
    brokenLv2.getChildFile ("manifest.ttl").replaceWithText ("<urn:x> a <http://lv2plug.in/ns/lv2core#Plugin> .");
    const auto plainFolder = plugins.getChildFile ("Folder");
    plainFolder.createDirectory();

    struct Row
    {
        const char* what;
        juce::File bundle;
        juce::String error;
        bool cached;
        size_t effects;
    };

    // The first four rows are packages, so their outcome is cached even when it is a failure; the
    // last three are turned away as unsupported or missing and leave no cache file.
    const Row rows[] = {
        { "VST3 fixture", copyOf (FixtureEffectVariant::standard), {}, true, 1 },
        { "crash variant", copyOf (FixtureEffectVariant::crash), "Isolated scanner returned invalid metadata.", true, 0 },
        { "exit-non-zero variant", copyOf (FixtureEffectVariant::exitNonZero), "Isolated plug-in scanner failed.", true, 0 },
        { "LV2 bundle without usable metadata", brokenLv2, "No usable audio effect metadata.", true, 0 },
        { "a plain folder", plainFolder, "Unsupported or missing plug-in package.", false, 0 },
        { "a missing bundle", plugins.getChildFile ("Missing.vst3"), "Unsupported or missing plug-in package.", false, 0 },
        { "a file named like a bundle", plugins.getChildFile ("File.vst3"), "Unsupported or missing plug-in package.", false, 0 },
    };

    plugins.getChildFile ("File.vst3").replaceWithText ("x");

    for (const auto& row : rows)
    {
        const auto inspection = inspect (row.bundle);
        EXPECT_EQ (inspection.error, row.error) << row.what;
        EXPECT_EQ (inspection.result, row.error.isEmpty()) << row.what;
        EXPECT_EQ (inspection.effects.size(), row.effects) << row.what;
        EXPECT_EQ (Catalog::cacheFile (row.bundle).existsAsFile(), row.cached) << row.what;

        // Starts as false, so for a cached row readCache must really set it. A failed row is valid
        // with no effects, which is why valid and the list are checked separately.
        bool valid = false;
        const auto cached = Catalog::readCache (row.bundle, &valid);
        EXPECT_EQ (valid, row.cached) << row.what;
        EXPECT_EQ (cached.size(), row.effects) << row.what;
    }

    EXPECT_TRUE (scanResultFilesIn (cache.getFolder()).isEmpty()) << scanResultFilesIn (cache.getFolder()).joinIntoString (" ");
}

TEST_F (BundleScanTest, FoundEffectIsCachedInTheFrameworksXmlFormWithCrLfLines)
{
    const auto bundle = copyOf (FixtureEffectVariant::standard);
    const auto inspection = inspect (bundle);
    ASSERT_TRUE (inspection.result) << inspection.error;
    ASSERT_EQ (inspection.effects.size(), 1u);

    const auto& effect = inspection.effects.front();
    EXPECT_EQ (effect.name, orbantis::test::kFixtureEffectName);
    EXPECT_EQ (effect.pluginFormatName, "VST3");
    EXPECT_EQ (effect.fileOrIdentifier, bundle.getFullPathName());

    const auto text = Catalog::cacheFile (bundle).loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    const auto root = juce::parseXML (text);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "KESTRIN_PLUGIN_BUNDLE");
    ASSERT_EQ (root->getNumAttributes(), 4);
    const juce::StringArray attributeNames { root->getAttributeName (0), root->getAttributeName (1),
                                             root->getAttributeName (2), root->getAttributeName (3) };
    EXPECT_EQ (attributeNames, juce::StringArray ({ "schema", "path", "stamp", "error" }));
    EXPECT_EQ (root->getStringAttribute ("schema"), "3");
    EXPECT_EQ (root->getStringAttribute ("path"), bundle.getFullPathName());
    EXPECT_EQ (root->getStringAttribute ("stamp"), Catalog::stamp (bundle));
    EXPECT_EQ (root->getStringAttribute ("error"), "");
    ASSERT_EQ (root->getNumChildElements(), 1);
    EXPECT_EQ (root->getChildElement (0)->getTagName(), "PLUGIN");

    juce::PluginDescription reloaded;
    ASSERT_TRUE (reloaded.loadFromXml (*root->getChildElement (0)));
    EXPECT_TRUE (reloaded.isDuplicateOf (effect));
}

TEST_F (BundleScanTest, HangingScannerIsKilledAfterTheTimeLimitAndTheTimeOutCached)
{
    const auto bundle = copyOf (FixtureEffectVariant::hang);
    const auto inspection = inspect (bundle);

    EXPECT_FALSE (inspection.result);
    EXPECT_EQ (inspection.error, "Isolated plug-in scan timed out.");
    EXPECT_GE (inspection.seconds, Catalog::scanTimeLimitMilliseconds / 1000.0);
    EXPECT_LT (inspection.seconds, Catalog::scanTimeLimitMilliseconds / 1000.0 + 10.0);

    bool valid = false;
    EXPECT_TRUE (Catalog::readCache (bundle, &valid).empty());
    EXPECT_TRUE (valid);
}

TEST_F (BundleScanTest, CancellingDuringAHangKillsTheScannerWithinAPollAndKeepsThePreviousCacheFile)
{
    const auto bundle = copyOf (FixtureEffectVariant::hang);
    const ScannerScript scanner (temp.getChildFile ("scanner"));
    cache.getFolder().createDirectory();
    const juce::String previous ("<?xml version=\"1.0\"?>\r\n<KESTRIN_PLUGIN_BUNDLE schema=\"3\" path=\"old\"/>\r\n");
    Catalog::cacheFile (bundle).replaceWithText (previous);

    std::atomic<double> cancelledAt { 0.0 };
    // Asked repeatedly while the scanner runs. The first call that finds a logged start sets a
    // deadline 500 ms ahead, and later calls compare against it; until then the answer is no, so
    // the scan cannot be cancelled before there is a child to kill.
    const auto shouldCancel = [&]
    {
        // Cancel once the scanner has been started and has had time to hang.
        if (cancelledAt == 0.0 && scanner.starts().size() == 1)
            cancelledAt = juce::Time::getMillisecondCounterHiRes() + 500.0;

        return cancelledAt != 0.0 && juce::Time::getMillisecondCounterHiRes() >= cancelledAt;
    };

    const auto inspection = inspect (bundle, shouldCancel);

    EXPECT_FALSE (inspection.result);
    EXPECT_EQ (inspection.error, "Scan cancelled.");
    // Killed by the cancellation (within a 50 ms poll, the kill and its reaping), not at the
    // time limit: that would come no sooner than the limit after the inspection began.
    EXPECT_LT (inspection.seconds, Catalog::scanTimeLimitMilliseconds / 1000.0);
    EXPECT_EQ (Catalog::cacheFile (bundle).loadFileAsString(), previous);
    EXPECT_TRUE (scanResultFilesIn (cache.getFolder()).isEmpty());
}

TEST_F (BundleScanTest, ScannerThatCannotStartIsNotCachedAndAForcedReinspectionRunsTheChildAgain)
{
    const auto bundle = copyOf (FixtureEffectVariant::crash);

    {
        // Nothing to hold against the bundle: the next inspection tries again.
        const ScopedMissingScanner missing (temp.getFolder());
        const auto inspection = inspect (bundle);
        EXPECT_EQ (inspection.error, "Could not start isolated plug-in scanner.");
        bool valid = true;
        Catalog::readCache (bundle, &valid);
        EXPECT_FALSE (valid);
    }

    // The cached failure stays valid, yet inspecting the unchanged bundle again runs the child.
    const ScannerScript scanner (temp.getChildFile ("scanner"));

    for (int run = 1; run <= 2; ++run)
    {
        EXPECT_EQ (inspect (bundle).error, "Isolated scanner returned invalid metadata.");
        EXPECT_EQ (scanner.starts().size(), run);
    }

    EXPECT_EQ (scanner.starts()[0], bundle.getFullPathName());
}

TEST_F (BundleScanTest, BundleThatChangesDuringTheScanIsCachedWithTheOldStamp)
{
    const auto bundle = copyOf (FixtureEffectVariant::standard);
    // In the script $2 is the bundle's path. The new file appears after the stamp was taken and
    // changes it, which turns an otherwise good scan into an error.
    const ScannerScript scanner (temp.getChildFile ("scanner"), false, "touch \"$2/Contents/x86_64-linux/added.txt\"");

    const auto inspection = inspect (bundle);
    EXPECT_FALSE (inspection.result);
    EXPECT_EQ (inspection.error, "Package changed during scan.");
    EXPECT_TRUE (inspection.effects.empty());

    // Cached, but no longer valid: the next check inspects again.
    EXPECT_TRUE (Catalog::cacheFile (bundle).existsAsFile());
    bool valid = true;
    Catalog::readCache (bundle, &valid);
    EXPECT_FALSE (valid);
}

TEST_F (BundleScanTest, CacheThatCannotBeWrittenIsSkippedAndTheEffectsStillFound)
{
    const auto bundle = copyOf (FixtureEffectVariant::standard);
    const auto blocker = temp.getChildFile ("blocker");
    blocker.replaceWithText ("a file where a folder should be");
    // The folder asked for lies below a regular file, so it cannot be created even with root
    // rights, where an obstacle made of permissions would not hold.
    const ScopedEnvironment variable (Catalog::cacheFolderVariable, blocker.getChildFile ("cache").getFullPathName());
    const ScannerScript scanner (temp.getChildFile ("scanner"));

    const auto inspection = inspect (bundle);
    EXPECT_TRUE (inspection.result) << inspection.error;
    EXPECT_EQ (inspection.effects.size(), 1u);
    EXPECT_EQ (scanner.starts().size(), 1);
    EXPECT_FALSE (Catalog::cacheFile (bundle).exists());
}

TEST_F (BundleScanTest, CacheFilesThatAreNoCacheAreReadAsInvalid)
{
    const auto bundle = copyOf (FixtureEffectVariant::standard);
    const auto file = Catalog::cacheFile (bundle);
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    // Schema, path and stamp all match the bundle, so none of these can be the reason for the
    // refusal. The 100000 levels make about 1.7 million characters (8 for each opening tag and 9
    // for each closing one), deep enough to exhaust a usual stack if a parser recurses without a
    // limit.
    const auto nested = "<KESTRIN_PLUGIN_BUNDLE schema=\"3\" path=\"" + bundle.getFullPathName() + "\" stamp=\""
                        + Catalog::stamp (bundle) + "\">" + juce::String::repeatedString ("<PLUGIN>", 100000)
                        + juce::String::repeatedString ("</PLUGIN>", 100000) + "</KESTRIN_PLUGIN_BUNDLE>";

    // The order matters: each step clears away what the one before left, so the FIFO is deleted
    // before the folder is made, and the folder is removed recursively before a file can take its
    // name. The last row keeps the first 200 characters, so the root element is never closed.
    const std::pair<const char*, std::function<void()>> rows[] = {
        { "100 000 nested elements", [&] { file.replaceWithText (nested); } },
        { "a FIFO", [&] { file.deleteFile(); orbantis::test::makeFifo (file); } },
        { "a folder", [&] { file.deleteFile(); file.createDirectory(); } },
        { "cut off", [&] { file.deleteRecursively(); file.replaceWithText (nested.substring (0, 200)); } },
    };

    for (const auto& [what, make] : rows)
    {
        SCOPED_TRACE (what);
        make();
        bool valid = true;
        // Opening a FIFO for reading normally waits for a writer, so the read must finish without
        // one being supplied. The same wrapper serves the other rows, which hold no FIFO.
        EXPECT_TRUE (orbantis::test::finishesWithoutFifoRelease (file, [&] { EXPECT_TRUE (Catalog::readCache (bundle, &valid).empty()); }));
        EXPECT_FALSE (valid);
    }
}

// A bundle of one plug-in whose Turtle holds the given port description (and, when given,
// replaces the whole plug-in file).
TEST_F (BundleScanTest, MalformedLv2MetadataFailsInTheScannerChildNotHere)
{
    // Takes the port index as text, so the rows below can hold values that no sensible port has:
    // -5 is negative, 2147483647 is the largest signed 32-bit number, and 2147483648 is one more,
    // which turns negative when squeezed into 32 signed bits.
    const auto port = orbantis::test::lv2AudioInputPort;

    const auto good = makeLv2Bundle (plugins, "good", port ("0") + ", [ a lv2:OutputPort, lv2:AudioPort ; lv2:index 1 ; "
                                                                   "lv2:symbol \"out\" ; lv2:name \"Out\" ]");
    // A crash of the reader shows as metadata the child never wrote. A huge port index makes
    // lilv ask for gigabytes, which the child's limited address space refuses at once.
    const std::pair<juce::File, const char*> rows[] = {
        { makeLv2Bundle (plugins, "negative", port ("-5")), "Isolated scanner returned invalid metadata." },
        { makeLv2Bundle (plugins, "huge", port ("2147483647")), "Isolated scanner returned invalid metadata." },
        { makeLv2Bundle (plugins, "wrapping", port ("2147483648")), "Isolated scanner returned invalid metadata." },
        { makeLv2Bundle (plugins, "deep", {},
                         "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n<urn:orbantis:test:deep> a lv2:Plugin ; lv2:port "
                             + juce::String::repeatedString ("[ lv2:port ", 100000) + juce::String::repeatedString ("] ", 100000) + " .\n"),
          "Isolated scanner returned invalid metadata." },
    };

    for (const auto& [bundle, expectedError] : rows)
    {
        SCOPED_TRACE (bundle.getFileName());
        // The malformed Turtle is meant to be read in the child; if it were parsed in this
        // process, a crash would end the test program instead of giving an error text.
        const auto inspection = inspect (bundle);
        EXPECT_FALSE (inspection.result);
        EXPECT_TRUE (inspection.effects.empty());
        EXPECT_EQ (inspection.error, expectedError);
        // A small bundle that hangs is given up within its budget of processor time, long before
        // a plug-in binary's scan would be, however busy the machine is.
        EXPECT_LT (inspection.scannerProcessorSeconds, Lv2ScanWatch::processorBudgetMilliseconds (0) / 1000.0 + 1.0);

        // Listed as failed, with its reason, in the cache.
        bool valid = false;
        EXPECT_TRUE (Catalog::readCache (bundle, &valid).empty());
        EXPECT_TRUE (valid);
    }

    // The reader still works in this process after all of them.
    const auto inspection = inspect (good);
    EXPECT_TRUE (inspection.result) << inspection.error;
    EXPECT_EQ (inspection.effects.size(), 1u);

    // A healthy bundle of over a hundred plug-ins is read whole within its longer limit.
    const auto large = inspect (juce::File ("/usr/lib/lv2/lsp-plugins.lv2"));
    // Inspected in place, without a copy, so the test needs this bundle installed on the machine.
    // Its cache entry still goes to the test's own cache folder.
    EXPECT_TRUE (large.result) << large.error;
    EXPECT_GT (large.effects.size(), 100u);
}

TEST_F (BundleScanTest, ABundleHoldingASpecialFileIsRefusedBeforeAnythingReadsIt)
{
    // Only there to log starts: the list must be empty at the end, which shows that no bundle was
    // handed to a scanner process. The direct ScanChild::run call below runs in this process and
    // therefore does not appear in it.
    const ScannerScript scanner (temp.getChildFile ("scanner"));

    for (const auto& malformed : orbantis::test::makeMalformedLv2Bundles (plugins))
    {
        if (! malformed.special)
            continue;

        SCOPED_TRACE (malformed.what.toStdString());
        Inspection inspection;
        // Not every special file is a FIFO. For the others the helper gets a path where nothing
        // exists, so that it still has a file to name.
        const auto fifo = malformed.fifo != juce::File() ? malformed.fifo : plugins.getChildFile ("no-fifo");
        EXPECT_TRUE (orbantis::test::finishesWithoutFifoRelease (fifo, [&] { inspection = inspect (malformed.bundle); }));
        EXPECT_FALSE (inspection.result);
        EXPECT_TRUE (inspection.error.startsWith ("The plug-in package holds \"")) << inspection.error;
        EXPECT_TRUE (inspection.error.endsWith (", which is not a regular file (a FIFO, device or link to one); the package is not read."))
            << inspection.error;

        // The refusal is the bundle's own and is remembered with it.
        bool valid = false;
        EXPECT_TRUE (Catalog::readCache (malformed.bundle, &valid).empty());
        EXPECT_TRUE (valid);

        // The child, when started on such a bundle anyway, refuses it as well.
        int exitCode = 0;
        EXPECT_TRUE (orbantis::test::finishesWithoutFifoRelease (fifo, [&]
        {
            exitCode = ScanChild::run (malformed.bundle, temp.getChildFile ("result.xml"));
        }));
        EXPECT_EQ (exitCode, ScanChild::failedExitCode);
    }

    EXPECT_TRUE (scanner.starts().isEmpty()) << scanner.starts().joinIntoString (" ");
}

TEST_F (BundleScanTest, AScanThatCouldNotFinishOnThisComputerLeavesNoVerdict)
{
    const auto bundle = copyBundle (debianLv2Bundle ("eg-amp.lv2"), plugins);
    temp.getChildFile ("a-file").replaceWithText ("a file where a folder would have to be");

    // One way for a scan to end, brought about by the scanner script or its environment. An unset
    // tmpdir leaves the variable alone, which an empty string could not express.
    struct Row
    {
        const char* what;
        juce::String commands;                // run by the scanner's script before the child
        std::optional<juce::String> tmpdir;  // TMPDIR while it runs
        juce::String error;
    };

    // In the script $$ is the shell's own process id, so kill makes the scanner itself end by that
    // signal. KILL and XFSZ can come from the system's limits and are not blamed on the plug-in,
    // so they must leave no valid entry; SEGV and a plain exit code 1 are held against the bundle.
    // The first row's TMPDIR lies below a regular file, so that folder cannot be created.
    const Row rows[] = {
        { "no temporary folder", {}, temp.getChildFile ("a-file/tmp").getFullPathName(), Catalog::scanEnvironmentError },
        { "killed from outside (the out-of-memory killer)", "kill -KILL $$", {}, Catalog::scanEnvironmentError },
        { "stopped at the file-size limit", "kill -XFSZ $$", {}, Catalog::scanEnvironmentError },
        { "ended with the environment's code", "exit " + juce::String (ScanChild::environmentExitCode), {},
          Catalog::scanEnvironmentError },
        // The bundle's own faults are remembered.
        { "crashed", "kill -SEGV $$", {}, "Isolated scanner returned invalid metadata." },
        { "failed", "exit 1", {}, "Isolated plug-in scanner failed." },
    };

    int run = 0;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Without this, the verdict cached by an earlier row could be taken for this one's: after
        // "crashed" the entry is valid before "failed" has even run.
        Catalog::cacheFile (bundle).deleteFile();
        // Each row gets its own folder, scanner1 to scanner6, so scripts and logs do not mix. The
        // script and the TMPDIR override both end with the loop body, before the next row sets up
        // its own.
        const ScannerScript scanner (temp.getChildFile ("scanner" + juce::String (++run)), false, row.commands);
        // An optional, because the override must last until the end of the loop body although only
        // some rows set it up; an object declared inside the if would end with it.
        std::optional<ScopedEnvironment> tmpdir;

        if (row.tmpdir.has_value())
            tmpdir.emplace ("TMPDIR", *row.tmpdir);

        const auto inspection = inspect (bundle);
        EXPECT_FALSE (inspection.result);
        EXPECT_EQ (inspection.error, row.error);

        bool valid = false;
        Catalog::readCache (bundle, &valid);
        EXPECT_EQ (valid, row.error != Catalog::scanEnvironmentError);
    }

    // With the computer in order the next inspection reads the bundle: nothing to rescan.
    Catalog::cacheFile (bundle).deleteFile();
    // The last row's script is gone by now, so the same bundle that failed in six rows is read by
    // the normal scanner and must succeed.
    const auto inspection = inspect (bundle);
    EXPECT_TRUE (inspection.result) << inspection.error;
}

TEST_F (BundleScanTest, AnLv2ScanThatWorksWithoutEndIsGivenUpAfterItsProcessorTime)
{
    // The scanner loops before the child would start: that is work, and it never ends.
    const auto bundle = copyBundle (debianLv2Bundle ("eg-amp.lv2"), plugins);
    // The colon is a shell builtin, so the loop starts no processes of its own and burns processor
    // time in the scanner itself. A sleeping script would hardly use any and would not test this
    // limit.
    const ScannerScript scanner (temp.getChildFile ("scanner"), false, "while :; do :; done");

    const auto inspection = inspect (bundle);
    EXPECT_FALSE (inspection.result);
    // Running out of processor time gives the same text as running out of wall-clock time, and is
    // remembered with the bundle in the same way.
    EXPECT_EQ (inspection.error, "Isolated plug-in scan timed out.");

    bool valid = false;
    Catalog::readCache (bundle, &valid);
    EXPECT_TRUE (valid);
}

TEST_F (BundleScanTest, ATestRunThatCrashesIsRememberedUntilTheBundleChanges)
{
    struct Row
    {
        FixtureEffectVariant variant;
        Catalog::TrialVerdict verdict;
        juce::String cause;
    };

    // Built from SIGSEGV, so the text follows the platform's number; on Linux it reads "(signal
    // 11)".
    const auto crash = "crashed while loading in a test run (signal " + juce::String (SIGSEGV) + "); not loaded";

    for (const auto& row : { Row { FixtureEffectVariant::standard, Catalog::TrialVerdict::passed, {} },
                             Row { FixtureEffectVariant::crashWhenPrepared, Catalog::TrialVerdict::crashed, crash } })
    {
        const auto bundle = copyOf (row.variant);
        SCOPED_TRACE (bundle.getFileName());

        // The scan does not prepare the plug-in: it finds it as any other.
        const auto inspection = inspect (bundle);
        ASSERT_TRUE (inspection.result) << inspection.error;
        // A trial verdict is asked for by bundle and identifier string together. The string comes
        // from an inspection, which is why the scan runs first.
        const auto identity = inspection.effects.front().createIdentifierString();
        EXPECT_EQ (Catalog::readTrialVerdict (bundle, identity), Catalog::TrialVerdict::none);

        juce::String error, cause;
        EXPECT_EQ (Catalog::runTrial (bundle, identity, error), row.verdict);
        EXPECT_EQ (error, row.cause);
        EXPECT_EQ (Catalog::readTrialVerdict (bundle, identity, &cause), row.verdict);
        EXPECT_EQ (cause, row.cause);
    }

    // A crash is kept with the bundle's metadata: a changed bundle is tried afresh.
    const auto crashing = plugins.getChildFile ("OrbantisFixtureCrashWhenPrepared.vst3");
    const auto module = crashing.getChildFile ("Contents/x86_64-linux/OrbantisFixtureCrashWhenPrepared.so");
    // One extra byte at the end changes the module's size but not its loadable content, so the
    // scan still succeeds while the bundle counts as changed.
    ASSERT_TRUE (module.appendText (" "));
    const auto inspection = inspect (crashing);
    ASSERT_TRUE (inspection.result) << inspection.error;
    EXPECT_EQ (Catalog::readTrialVerdict (crashing, inspection.effects.front().createIdentifierString()),
               Catalog::TrialVerdict::none);
}

// "Rescan Plugins" reads every bundle again: an unchanged one keeps the verdicts of its test
// runs in the cache, where other instances (a job, a second workbench) read them; this process
// remembers them anyway, so the cache itself is read.
TEST_F (BundleScanTest, ARescanOfAnUnchangedBundleKeepsItsTestRunsForOtherInstances)
{
    // Parses the cache file itself and joins the verdicts of the TRIAL elements directly below the
    // root, giving for example "passed". No trial, a missing file and unreadable XML all give an
    // empty string, so an empty result is only telling next to a check that the inspection
    // succeeded.
    const auto cachedVerdicts = [] (const juce::File& bundle)
    {
        juce::StringArray verdicts;

        if (const auto document = juce::parseXML (Catalog::cacheFile (bundle)))
            for (const auto* trial : document->getChildWithTagNameIterator ("TRIAL"))
                verdicts.add (trial->getStringAttribute ("verdict"));

        return verdicts.joinIntoString (" ");
    };

    const auto passing = copyOf (FixtureEffectVariant::standard);
    const auto crashing = copyOf (FixtureEffectVariant::crashWhenPrepared);

    for (const auto& bundle : { passing, crashing })
    {
        const auto inspection = inspect (bundle);
        ASSERT_TRUE (inspection.result) << inspection.error;
        juce::String error;
        Catalog::runTrial (bundle, inspection.effects.front().createIdentifierString(), error);
    }

    ASSERT_EQ (cachedVerdicts (passing), "passed");
    ASSERT_EQ (cachedVerdicts (crashing), "crashed");

    for (const auto& [bundle, verdicts] : { std::pair<juce::File, juce::String> { passing, "passed" }, { crashing, "crashed" } })
    {
        // The second inspection of the same bundle is the rescan; the verdicts read afterwards
        // must have come through it.
        ASSERT_TRUE (inspect (bundle).result);
        EXPECT_EQ (cachedVerdicts (bundle), verdicts) << bundle.getFileName();
    }

    // A changed bundle is tried afresh.
    ASSERT_TRUE (crashing.getChildFile ("Contents/x86_64-linux/OrbantisFixtureCrashWhenPrepared.so").appendText (" "));
    ASSERT_TRUE (inspect (crashing).result);
    EXPECT_EQ (cachedVerdicts (crashing), "");
}

// A test run that does not pass is refused with how it ended: a hang with how long it was
// waited for, a child that ended with its exit code. A cancelled run is unfinished and leaves
// nothing behind; the plug-in is tried afresh next time.
TEST_F (BundleScanTest, ATestRunThatFailsNamesHowItEnded)
{
    // Stays in force for the whole test and bounds how long the hanging trial is waited for.
    const ScopedTrialTimeLimit shortLimit (1500);
    const auto hanging = copyOf (FixtureEffectVariant::hangInProcess);
    const auto hangingInspection = inspect (hanging);
    ASSERT_TRUE (hangingInspection.result) << hangingInspection.error;
    const auto hangingIdentity = hangingInspection.effects.front().createIdentifierString();

    // Cancelled at once: nothing is kept.
    juce::String error;
    // Cancels at the first question. The verdict differs from a failed run's, because a cancelled
    // one says nothing about the plug-in.
    EXPECT_EQ (Catalog::runTrial (hanging, hangingIdentity, error, [] { return true; }), Catalog::TrialVerdict::unfinished);
    EXPECT_EQ (error, Catalog::trialCancelledError);
    EXPECT_EQ (Catalog::readTrialVerdict (hanging, hangingIdentity), Catalog::TrialVerdict::none);

    // A hang is given the verdict crashed too; only the text in error tells the ways of failing
    // apart.
    EXPECT_EQ (Catalog::runTrial (hanging, hangingIdentity, error), Catalog::TrialVerdict::crashed);
    EXPECT_TRUE (error.startsWith ("did not answer within ")) << error;
    EXPECT_TRUE (error.endsWith (" s while loading in a test run; not loaded")) << error;
    EXPECT_TRUE (Catalog::isTrialRefusal (Catalog::makeTrialRefusal ("Hanging", error)));
    juce::String cause;
    EXPECT_EQ (Catalog::readTrialVerdict (hanging, hangingIdentity, &cause), Catalog::TrialVerdict::crashed);
    EXPECT_EQ (cause, error);

    // A child that ends before it has passed, as a plug-in that calls exit() makes it.
    const auto ending = copyOf (FixtureEffectVariant::standard);
    const auto inspection = inspect (ending);
    ASSERT_TRUE (inspection.result) << inspection.error;
    // Acts only when the first argument is the trial switch, where it ends with code 3 before the
    // child runs; on a call without the switch the test in brackets fails and the script goes on.
    const ScannerScript script (temp.getChildFile ("script"), false,
                                juce::String ("[ \"$1\" = ") + ScanChild::trialSwitch + " ] && exit 3");
    EXPECT_EQ (Catalog::runTrial (ending, inspection.effects.front().createIdentifierString(), error),
               Catalog::TrialVerdict::crashed);
    EXPECT_EQ (error, "ended while loading in a test run (exit code 3); not loaded");
    // The refusal is the plug-in's name, a space and the cause; without a cause the wording for a
    // crash is used, with no signal number.
    EXPECT_EQ (Catalog::makeTrialRefusal ("Fixture", error), "Fixture ended while loading in a test run (exit code 3); not loaded");
    EXPECT_EQ (Catalog::makeTrialRefusal ("Fixture"), "Fixture crashed while loading in a test run; not loaded");
    EXPECT_FALSE (Catalog::isTrialRefusal (Catalog::noUsableMetadataError));
}
} // namespace
} // namespace kestrin::plugins::test
