// Bad input to a job, surface by surface: job files, state files, run folders, session ids,
// sample rates, chains, names the program does not know, too many figures, numbers beyond
// their field's range and names that are no text. Each gives its clear error without
// hanging, and nothing is written outside the run folder.
#include "JobTestSupport.h"
#include "audio_doctor/engine/BoundedJson.h"
#include "platform/SafeFileCreation.h"
#include "support/FifoRelease.h"
#include "support/Lv2TestBundles.h"
#include "support/StrictUtf8.h"
#include "support/WavBytes.h"

#include <fcntl.h>
#include <unistd.h>

namespace orbantis::test
{
namespace
{
// The whole response of a job file that could not be read as a job: status and error alone,
// without jobPath, sessionId or outDir. It is compared as text, so the order of the keys and the
// absence of blanks count. The message goes through the JSON writer so that quotes and other
// special characters in a path are escaped as they are in a response.
juce::String fixedResponse (const juce::String& error)
{
    return "{\"status\":\"error\",\"error\":" + juce::JSON::toString (error) + "}";
}

// A sparse file of that many bytes: large to the reader, nothing on the disk.
bool makeSparseFile (const juce::File& file, juce::int64 bytes)
{
    // O_CREAT with O_TRUNC starts from an empty file whether or not one was there, and 0600 gives
    // the owner alone read and write access.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // ftruncate extends the file to the size without writing data, which leaves a hole that reads
    // as zeros. The && keeps it from being called with a descriptor of -1 when the open has
    // failed.
    const bool sized = fd >= 0 && ::ftruncate (fd, (off_t) bytes) == 0;

    // The descriptor is closed even when the resize failed; the outcome was stored in sized
    // before, so closing cannot change what is returned.
    if (fd >= 0)
        ::close (fd);

    return sized;
}

// An object of that many members, each a distinct name.
juce::String objectWithMembers (int count)
{
    // The text is collected in one growing buffer, since the callers ask for up to hundreds of
    // thousands of members. A count of 3 gives {"k0":0,"k1":1,"k2":2}, and a count of 0 gives {}.
    juce::MemoryOutputStream text;
    text << "{";

    // The comma is written in front of each member but the first, so the object has no trailing
    // comma. A trailing one would make the text invalid JSON, and a refusal would then say nothing
    // about the number of members.
    for (int i = 0; i < count; ++i)
        text << (i > 0 ? ",\"k" : "\"k") << i << "\":" << i;

    text << "}";
    return text.toString();
}

// Fixture for jobs that may block on what they open. A test writes a job file with writeJob, hands
// it to runJobFile, and reads the result from outcome (the raw answer), response (the parsed
// answer, behind status() and error()) and runner (the sources left in memory). Each run replaces
// all three, so nothing taken from one row's runner may be kept for the next.
class JobBadInputTest : public JobTest
{
protected:
    // Runs the job file (any path: a FIFO too) on a thread of its own, released should it block.
    void runJobFile (const juce::File& jobFile)
    {
        // A new runner for each job, so sources and slots of the row before cannot make a check
        // such as "dryA is null" pass or fail by accident.
        runner = std::make_unique<JobRunner>();
        // The expectation is on the job returning by itself. If it does block on the FIFO, the
        // helper's release lets the test go on and report a failure where it would otherwise hang.
        EXPECT_TRUE (finishesWithoutFifoRelease (fifo, [&] { outcome = runner->run (jobFile); }));
        // Read as JSON readers outside read it: the framework's writer escapes a character
        // beyond U+FFFF as a UTF-16 pair, which its own reader leaves as two surrogates.
        response = audio_doctor::parseBoundedJson (outcome.responseText);
    }

    // Just a path at this point: no FIFO exists until a test calls makeFifo on it. Tests that have
    // no use for one still pass the path to runJobFile.
    juce::File fifo = temp.getChildFile ("fifo");
};

// The refusals here come before a run folder is chosen, so there is nowhere to put a response
// file. The answer is the fixed text alone, and the temporary folder must look the same after each
// row as before the first.
TEST_F (JobBadInputTest, JobFilesThatCannotBeAJobWriteNothing)
{
    ASSERT_TRUE (makeFifo (fifo));
    const auto folder = temp.getChildFile ("folder.json");
    ASSERT_TRUE (folder.createDirectory());
    const auto large = temp.getChildFile ("large.json");
    // 16 << 20 is 16,777,216 bytes, so the file is one byte over the limit. The first operand is
    // 64 bits wide to match the helper's parameter.
    ASSERT_TRUE (makeSparseFile (large, (juce::int64 { 16 } << 20) + 1));
    // This text is well-formed JSON, so it is the number of its members that gets it refused, with
    // the same message as a syntax error.
    const auto manyKeys = writeJob (objectWithMembers (200000), "keys.json");
    // The brackets are never closed, so the text is invalid as well as deep. The row is there for
    // the depth: a parser that calls itself for each level without a bound could run out of stack
    // before it reached the missing brackets.
    const auto deep = writeJob ("{\"a\":" + juce::String::repeatedString ("[", 100000) + "}", "deep.json");
    const auto array = writeJob ("[1, 2]", "array.json");
    const auto trailing = writeJob (R"({"sessionId": "a"} and then some)", "trailing.json");
    const auto second = writeJob (R"({"sessionId": "a"} {"sessionId": "b"})", "second.json");

    struct Row
    {
        const char* what;
        juce::File jobFile;
        juce::String error;
    };

    const Row rows[] = {
        { "a missing file", temp.getChildFile ("missing.json"), "Job file not found: " + temp.getChildFile ("missing.json").getFullPathName() },
        { "a folder", folder, "Job file is not a regular file: " + folder.getFullPathName() },
        { "a FIFO", fifo, "Job file is not a regular file: " + fifo.getFullPathName() },
        { "/dev/zero", juce::File ("/dev/zero"), "Job file is not a regular file: /dev/zero" },
        { "/dev/urandom", juce::File ("/dev/urandom"), "Job file is not a regular file: /dev/urandom" },
        { "a file over 16 MB", large, "Job file is larger than 16 MB: " + large.getFullPathName() },
        { "200 000 keys", manyKeys, "Invalid JSON job file." },
        { "100 000 levels", deep, "Invalid JSON job file." },
        { "a JSON array", array, "Invalid JSON job file." },
        { "text after the object", trailing, "Invalid JSON job file." },
        { "a second object", second, "Invalid JSON job file." },
    };

    // Counted after the input files above are made and before the first run. An input created
    // later would change the number and fail each row that follows. The count covers the folder's
    // direct children.
    const auto entriesBefore = temp.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        runJobFile (row.jobFile);
        // Compared as a whole text and not through error(), so an additional key in the answer
        // fails the row too.
        EXPECT_EQ (outcome.responseText, fixedResponse (row.error));
        EXPECT_FALSE (outcome.hasOutputFolder);
        EXPECT_EQ (temp.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), entriesBefore);
    }
}

// Two bounds are tested on both sides: members in one object, and distinct names in the whole
// text. At the bound the text is read; one more and the result is a void var, which is also what
// callers see for a syntax error.
TEST (JobParser, ObjectsBeyondTheMemberBoundsAreRefusedAndThoseWithinRead)
{
    using namespace audio_doctor;
    // The generated names are distinct, so this object also uses up kMaxJsonMembersPerObject of
    // the distinct names. The per-object bound therefore has to be no larger than the bound on
    // names for this line to hold.
    EXPECT_TRUE (parseBoundedJson (objectWithMembers (kMaxJsonMembersPerObject)).isObject());
    EXPECT_TRUE (parseBoundedJson (objectWithMembers (kMaxJsonMembersPerObject + 1)).isVoid());

    // Many small objects whose names differ: the names are pooled once each.
    juce::StringArray objects;
    // The <= makes one object more than kMaxJsonDistinctNames. Each holds a single member, far
    // from the per-object bound, so the refusal can come from the names alone.
    for (int i = 0; i <= kMaxJsonDistinctNames; ++i)
        objects.add ("{\"n" + juce::String (i) + "\": 1}");

    EXPECT_TRUE (parseBoundedJson ("[" + objects.joinIntoString (",") + "]").isVoid());
    // Dropping one object brings the number of distinct names exactly to the bound, and the same
    // text is accepted.
    objects.remove (0);
    EXPECT_TRUE (parseBoundedJson ("[" + objects.joinIntoString (",") + "]").isArray());

    // Names inside strings, and strings that look like names, do not count.
    EXPECT_FALSE (jsonHasTooManyMembers (R"({"a": "{\"b\": 1, \"c\": 2}", "d": ["e", "f"]})", 2, 2));
    // The last two arguments are the bounds for members per object and for distinct names. Three
    // members pass the first bound of 2 while staying within 10 names. The call above allows 2 and
    // 2: its outer object has just "a" and "d", and the "b" and "c" inside the string are not
    // counted.
    EXPECT_TRUE (jsonHasTooManyMembers (R"({"a": 1, "b": 2, "c": 3})", 2, 10));
}

// The state file is checked by kind and size before its bytes go to the plug-in. A FIFO would
// block a plain read, and /dev/zero and /dev/urandom have no end, so asking for the size alone
// would not be enough.
TEST_F (JobBadInputTest, StateFilesAreBoundedRegularFiles)
{
    ASSERT_TRUE (makeFifo (fifo));
    const auto large = temp.getChildFile ("large.state");
    // One byte more than 64 MB: 67,108,864 + 1. It is sparse, so the test needs no such space on
    // the disk.
    ASSERT_TRUE (makeSparseFile (large, (juce::int64 { 64 } << 20) + 1));
    temp.getChildFile ("folder.state").createDirectory();
    juce::MemoryBlock noise (10000);
    // The fixed seed gives the same bytes in each run, so a failure of the random.state row can be
    // repeated.
    juce::Random (11).fillBitsRandomly (noise.getData(), noise.getSize());
    ASSERT_TRUE (temp.getChildFile ("random.state").replaceWithData (noise.getData(), noise.getSize()));

    struct Row
    {
        const char* statePath;
        juce::String error;
    };

    const Row rows[] = {
        { "$TEMP/fifo", "State/preset file is not a regular file: " + fifo.getFullPathName() },
        { "/dev/zero", "State/preset file is not a regular file: /dev/zero" },
        { "/dev/urandom", "State/preset file is not a regular file: /dev/urandom" },
        { "$TEMP/folder.state", "State/preset file is not a regular file: " + temp.getChildFile ("folder.state").getFullPathName() },
        { "$TEMP/large.state", "State/preset file is larger than 64 MB: " + large.getFullPathName() },
        { "$TEMP/missing.state", "State/preset file not found: " + temp.getChildFile ("missing.state").getFullPathName() },
        // 10 000 random bytes: the plug-in takes none of it, and no "stateLoaded" is said.
        { "$TEMP/random.state", "Apply pluginA state failed: The plug-in did not take the state. "
                                    + temp.getChildFile ("random.state").getFullPathName() + ": not a state this plug-in reads." },
    };

    // The path goes into the job as text, and $TEMP is replaced when the job is written. The
    // signal of 0.25 s and the tail of 0 s keep each run short.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.statePath);
        runJobFile (writeJob (R"({"generateSignal": {"type": "sine", "seconds": 0.25}, "render": {"tailSeconds": 0},
                                  "pluginA": {"path": "$FIXTURE", "statePath": ")" + juce::String (row.statePath) + "\"}}"));
        EXPECT_EQ (status(), "error");
        // The end of the message is compared because the rows leave out what stands in front of
        // the file's own error. The last row spells out that beginning too: "Apply pluginA state
        // failed: ".
        EXPECT_TRUE (error().endsWith (row.error)) << error();
    }
}

// Each row stops at a different stage: opening the source, checking its rate and length, reading a
// bundle's metadata, or opening the plug-in for the render. The complete message is compared, so
// the row also pins the stage that reported it.
TEST_F (JobBadInputTest, AudioSourcesAreRegularFilesAtASupportedRate)
{
    ASSERT_TRUE (makeFifo (fifo));
    // The constructor's argument is the sample rate, so this is a well-formed WAV file at 8 Hz,
    // below the lowest rate of 8000 Hz.
    ASSERT_TRUE (WavBytes (8).silence (8).writeTo (temp.getChildFile ("8hz.wav")));
    ASSERT_TRUE (WavBytes().silence (0).writeTo (temp.getChildFile ("empty.wav")));
    // 768000 Hz is the highest rate an import accepts. The file therefore gets past the import,
    // and the refusal in the last row comes from the plug-in.
    ASSERT_TRUE (WavBytes (768000, 2).silence (7680).writeTo (temp.getChildFile ("768k.wav")));
    ASSERT_TRUE (temp.getChildFile ("broken.lv2/manifest.ttl").getParentDirectory().createDirectory());
    // The text opens as a manifest and then breaks off inside a statement. bare.lv2 below has no
    // manifest.ttl, which gives a different message.
    ASSERT_TRUE (temp.getChildFile ("broken.lv2/manifest.ttl").replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n<urn:x> a lv2:Plugin ;;; {"));
    ASSERT_TRUE (temp.getChildFile ("bare.lv2").createDirectory());

    // Two minutes of 16-bit stereo (46 MB decoded), sparse: more than a sixth of a 256 MB job.
    const auto longFile = temp.getChildFile ("two_minutes.wav");
    ASSERT_TRUE (WavBytes (48000, 2).silence (0, 48000 * 120 * 2).writeTo (longFile));   // its size field counts 16-bit words
    // Truncating to a larger size extends the file with zeros up to the length its header
    // promises. Two minutes are 48000 * 120 = 5,760,000 frames, at 4 bytes a frame 23,040,000
    // bytes. Decoded to 4 bytes a sample that doubles to about 46 MB, over the 42 MB that a sixth
    // of 256 MB allows.
    ASSERT_EQ (::truncate (longFile.getFullPathName().toRawUTF8(), (off_t) (longFile.getSize() + 48000 * 120 * 4)), 0);

    struct Row
    {
        juce::String job;
        juce::String error;
    };

    // The wording follows the form of the job: a source under "dry" reports "Dry import failed",
    // one under "sources" reports its key, as in "dryB import failed". An empty path is reported
    // by its full key and never reaches the file system. An empty generateSignal object is a valid
    // source made from defaults, which lets the plug-in rows reach the plug-in.
    const Row rows[] = {
        { R"({"dry": {"path": "$TEMP/fifo"}})",
          "Dry import failed: Unsupported or unreadable audio file. " + fifo.getFullPathName()
              + ": not a regular file (a FIFO, socket or device)." },
        { R"({"dry": {"path": "/dev/zero"}})",
          "Dry import failed: Unsupported or unreadable audio file. /dev/zero: not a regular file (a FIFO, socket or device)." },
        { R"({"dry": {"path": "$TEMP/missing.wav"}})",
          "Dry import failed: Unsupported or unreadable audio file. " + temp.getChildFile ("missing.wav").getFullPathName()
              + ": no such file." },
        { R"({"dry": {"path": "$TEMP"}})",
          "Dry import failed: Unsupported or unreadable audio file. " + temp.getFolder().getFullPathName() + ": a folder." },
        // An empty path names no file (it is no missing sources.dryA).
        { R"({"schemaVersion": 2, "sources": {"dryA": {"path": ""}}})", "sources.dryA.path is empty." },
        { R"({"dry": {"path": ""}})", "dry.path is empty." },
        { R"({"dry": {"path": "$TEMP/empty.wav"}})",
          "Dry import failed: Audio file has no audio frames. " + temp.getChildFile ("empty.wav").getFullPathName() + "." },
        // Refused before the plug-in sees the rate.
        { R"({"dry": {"path": "$TEMP/8hz.wav"}, "pluginA": {"path": "$FIXTURE"}})",
          "Dry import failed: Sample rate of 8 Hz is outside 8000 to 768000 Hz. " + temp.getChildFile ("8hz.wav").getFullPathName()
              + "." },
        { R"({"schemaVersion": 2, "sources": {"dryA": {"generateSignal": {}}, "dryB": {"path": "$TEMP/8hz.wav"}}})",
          "dryB import failed: Sample rate of 8 Hz is outside 8000 to 768000 Hz. "
              + temp.getChildFile ("8hz.wav").getFullPathName() + "." },
        // Refused before it is decoded, with the bound it passes.
        { R"({"dry": {"path": "$TEMP/two_minutes.wav"}, "limits": {"memoryMegabytes": 256}})",
          "Dry import failed: Audio file is too long for this first Audio Doctor pass. " + longFile.getFullPathName()
              + ": a source may hold at most 42 MB of decoded samples, a sixth of the job's memory limit of 256 MB "
                "(limits.memoryMegabytes)." },
        // Bundles whose Turtle declares no plug-in, or that have none.
        { R"({"generateSignal": {}, "pluginA": {"path": "$TEMP/broken.lv2"}})",
          "Load pluginA failed: No usable audio effect metadata. " + temp.getChildFile ("broken.lv2").getFullPathName()
              + ": no plug-in that its manifest.ttl declares could be read (the Turtle does not parse, or names no "
                "plug-in with a type, a name and ports)." },
        { R"({"generateSignal": {}, "pluginA": {"path": "$TEMP/bare.lv2"}})",
          "Load pluginA failed: No usable audio effect metadata. " + temp.getChildFile ("bare.lv2").getFullPathName()
              + ": it holds no manifest.ttl." },
        // A plug-in path that names a file, not a bundle.
        { R"({"generateSignal": {}, "pluginA": {"path": "$TEMP/empty.wav"}})",
          "Load pluginA failed: The plug-in package is missing. " + temp.getChildFile ("empty.wav").getFullPathName()
              + ": not a plug-in bundle folder." },
        { R"({"generateSignal": {}, "pluginA": {"path": "$NODELAY", "pluginIdentifier": "urn:none"}})",
          "Load pluginA failed: The selected plug-in identity is missing or changed. Rescan the catalogue. "
          "/usr/lib/lv2/nodelay.lv2: none of its effects has the pluginIdentifier \"urn:none\"." },
        // Debian's LSP plug-ins open at up to 384 kHz; the framework's own words for the
        // refusal were "Plugin was located, but could not be opened".
        { R"({"dry": {"path": "$TEMP/768k.wav"}, "pluginA": {"path": "/usr/lib/lv2/lsp-plugins.lv2",
                                                            "pluginIdentifier": "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo"}})",
          "Render pluginA failed: The plug-in refused the sample rate of 768000 Hz (it opens at 48000 Hz)." },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.job);
        runJobFile (writeJob (row.job));
        EXPECT_EQ (status(), "error");
        EXPECT_EQ (error(), row.error);
        // A failed job must not leave a rendered result behind, even in the rows where the source
        // loaded and the render itself was refused.
        EXPECT_EQ (runner->wetA, nullptr);
    }
}

// A link inside the output root could lead the job's files to another folder. Each row puts a link
// to the same outside folder at one place where the job makes a folder, and the job has to refuse
// it instead of writing through it.
TEST_F (JobBadInputTest, RunFoldersStayWhereTheJobPutsThem)
{
    const auto root = temp.getChildFile ("out");
    const auto elsewhere = temp.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    // The session id becomes the run folder's name under root, so the id picks which of the
    // prepared folders the job meets. The text in more is added inside the outer object and has to
    // start with its own comma.
    const auto job = [&] (const char* sessionId, const juce::String& more = {})
    {
        return "{\"sessionId\": \"" + juce::String (sessionId) + "\", \"export\": {\"outDir\": "
               + juce::JSON::toString (root.getFullPathName()) + "}, \"generateSignal\": {\"type\": \"sine\", \"seconds\": 0.25}"
               + more + "}";
    };

    ASSERT_TRUE (root.getChildFile ("linked").getParentDirectory().createDirectory());
    // The file the call is made on is the target and the argument is the link to create:
    // out/linked points at elsewhere. Its parent has to exist first, which the line above sees to.
    ASSERT_TRUE (elsewhere.createSymbolicLink (root.getChildFile ("linked"), true));

    // Each word serves twice, as the run folder's name and as the subfolder inside it. The session
    // "figures" gets the real folder out/figures, in which figures/ is the link, so the refusal
    // comes from the subfolder and not from the run folder.
    for (const auto* folder : { "figures", "data" })
    {
        ASSERT_TRUE (root.getChildFile (folder).createDirectory());
        ASSERT_TRUE (elsewhere.createSymbolicLink (root.getChildFile (folder).getChildFile (folder), true));
    }

    ASSERT_TRUE (root.getChildFile ("audio").createDirectory());
    // The same arrangement for derived audio. Its row gives dryA an "edit" object, which the other
    // rows do not have, so that the job goes on to make derived_audio/.
    ASSERT_TRUE (elsewhere.createSymbolicLink (root.getChildFile ("audio/derived_audio"), true));

    struct Row
    {
        const char* what;
        juce::String job;
        juce::String error;
    };

    const Row rows[] = {
        { "the run folder is a link", job ("linked"),
          "Could not create output directory: " + root.getChildFile ("linked").getFullPathName()
              + ". Refusing a symbolic link in place of a folder: " + root.getChildFile ("linked").getFullPathName() },
        { "figures/ is a link", job ("figures"),
          "Refusing a symbolic link in place of a folder: " + root.getChildFile ("figures/figures").getFullPathName() },
        { "data/ is a link", job ("data"),
          "Refusing a symbolic link in place of a folder: " + root.getChildFile ("data/data").getFullPathName() },
        { "derived_audio/ is a link",
          job ("audio", R"(, "sources": {"dryA": {"generateSignal": {"type": "sine", "seconds": 0.25}, "edit": {}}})"),
          "Refusing a symbolic link in place of a folder: " + root.getChildFile ("audio/derived_audio").getFullPathName() },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        runJobFile (writeJob (row.job));
        EXPECT_EQ (status(), "error");
        EXPECT_TRUE (error().endsWith (row.error)) << error();
        // The decisive check: an error alone would not show that nothing went through the link
        // before the refusal.
        EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }

    // A second job into a folder in use is refused, and writes nothing.
    const auto busy = root.getChildFile ("busy");
    ASSERT_TRUE (busy.createDirectory());
    // The test holds the lock itself, in the same process as the job. The lock must therefore also
    // keep out a second holder within one process, not just another program.
    platform::RunFolderLock first (busy);
    juce::String lockError;
    // An assertion, because without the lock the job below would simply succeed and its failed
    // checks would point at the wrong cause.
    ASSERT_EQ (first.tryEnter (lockError), platform::RunFolderLock::Result::taken);

    runJobFile (writeJob (job ("busy")));
    EXPECT_EQ (error(), "Run folder is in use: " + busy.getFullPathName());
    // The folder belongs to the run that holds the lock, so the refused job neither claims it as
    // its output folder nor leaves a response.json in it.
    EXPECT_FALSE (outcome.hasOutputFolder);
    EXPECT_FALSE (busy.getChildFile ("response.json").exists());

    // The same job succeeds once the lock is given back, which shows that the lock was the one
    // thing in its way.
    first.exit();
    runJobFile (writeJob (job ("busy")));
    EXPECT_EQ (status(), "ok") << error();
}

// An id may hold path characters or be longer than a file name can be. The folder gets a changed
// or shortened name, while the response keeps the id as it was given.
TEST_F (JobBadInputTest, SessionIdsAreFileNamesInsideTheOutputRoot)
{
    const auto root = temp.getChildFile ("out");
    const auto accented = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 160);      // 320 bytes
    const auto wide = juce::String::repeatedString (juce::String::fromUTF8 ("\xe9\x9f\xb3"), 160);      // 480 bytes

    struct Row
    {
        juce::String sessionId;
        juce::String folderName;
    };

    // "~" stays a plain name and is not expanded to a home folder; a slash becomes an underscore.
    // Long names are cut to at most 255 bytes between characters: the two-byte letter fits 127
    // times (254 bytes, as 128 would need 256), and the three-byte one 85 times (exactly 255).
    const Row rows[] = {
        { "~", "~" },
        { "~root", "~root" },
        { "~/x", "~_x" },
        { accented, juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 127) },
        { wide, juce::String::repeatedString (juce::String::fromUTF8 ("\xe9\x9f\xb3"), 85) },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.sessionId);
        // The id and the folder pass through the JSON writer, which escapes whatever the text
        // holds; joining them in raw would break the job file on a quote or a backslash.
        runJobFile (writeJob ("{\"sessionId\": " + juce::JSON::toString (row.sessionId) + ", \"export\": {\"outDir\": "
                              + juce::JSON::toString (root.getFullPathName())
                              + "}, \"generateSignal\": {\"type\": \"sine\", \"seconds\": 0.25}}"));
        ASSERT_TRUE (outcome.hasOutputFolder) << outcome.responseText;
        EXPECT_EQ (status(), "ok") << error();
        // The folder must be a direct child of the root. A slash taken as a separator, or "~"
        // taken as the home folder, would give another parent.
        EXPECT_EQ (outcome.outputFolder.getParentDirectory(), root);
        EXPECT_EQ (outcome.outputFolder.getFileName(), row.folderName);
        EXPECT_EQ (response["sessionId"].toString(), row.sessionId);

        // The search goes through the subfolders as well, so the limit of 255 bytes is checked for
        // the files the job names itself and not just for the run folder.
        for (const auto& file : outcome.outputFolder.findChildFiles (juce::File::findFiles, true, "*"))
            EXPECT_LE (file.getFileName().getNumBytesAsUTF8(), 255u) << file.getFullPathName();
    }

    // A session id that is no short text or number names no folder; null counts as missing.
    const auto refusal = [] (const char* key) { return juce::String (key) + " must be a text of at most 256 characters."; };
    // The lengths are chosen around the limit of 256 characters: 257 is one too many, and the last
    // row tries a megabyte. With a null sessionId the reader moves on to sessionName, and the
    // error names that key.
    const std::pair<juce::String, juce::String> refused[] = {
        { R"("sessionId": {})", refusal ("sessionId") },
        { R"("sessionId": ["a"])", refusal ("sessionId") },
        { R"("sessionId": true)", refusal ("sessionId") },
        { "\"sessionId\": \"" + juce::String::repeatedString ("s", 257) + "\"", refusal ("sessionId") },
        { "\"sessionId\": null, \"sessionName\": \"" + juce::String::repeatedString ("s", 1 << 20) + "\"", refusal ("sessionName") },
    };

    for (const auto& [members, expected] : refused)
    {
        // Cut short because one row holds a text of a megabyte, which would flood the output of a
        // failing test.
        SCOPED_TRACE (members.substring (0, 80));
        runJobFile (writeJob ("{" + members + ", \"export\": {\"outDir\": " + juce::JSON::toString (root.getFullPathName())
                              + "}, \"generateSignal\": {\"type\": \"sine\", \"seconds\": 0.25}}"));
        EXPECT_EQ (status(), "error");
        EXPECT_EQ (error(), expected);
        EXPECT_FALSE (outcome.hasOutputFolder);
        EXPECT_FALSE (root.getChildFile ("Object").exists());
    }

    // The accepted counterpart of the refused rows: null stands for a missing id, so sessionName
    // gives the folder its name.
    runJobFile (writeJob ("{\"sessionId\": null, \"sessionName\": \"named\", \"export\": {\"outDir\": "
                          + juce::JSON::toString (root.getFullPathName()) + "}, \"generateSignal\": {\"seconds\": 0.25}}"));
    EXPECT_EQ (status(), "ok") << error();
    EXPECT_EQ (outcome.outputFolder, root.getChildFile ("named"));
}

// These jobs succeed, but something in them was ignored, replaced or skipped. The message has to
// say so, and it must be empty when the job was followed to the letter, which is why some rows
// expect no text.
TEST_F (JobBadInputTest, WhatAJobDidOtherThanAskedIsSaidInItsMessage)
{
    // 24,000 samples last 0.5 s at the 48,000 Hz that the rows' messages and sample counts rest
    // on.
    ASSERT_TRUE (WavBytes().silence (24000).writeTo (temp.getChildFile ("half.wav")));
    const auto dash = juce::String::fromUTF8 ("\xe2\x80\x93");

    struct Row
    {
        juce::String members;
        juce::String message;
        // It tells a selection that was used from one that was dropped. From 0.125 to 0.375 s is
        // 0.25 s, which leaves 0.25 * 48000 = 12,000 samples; with a selection that cannot be met
        // the whole 24,000 stay.
        int samples;   // DRY A's, after its selection
    };

    // Several remarks are joined with "; " in one message. A number appears as the job gave it,
    // and a key with its full path, such as export.thesisFigures[1].startSeconds. The figure
    // around a time position is a short stretch: 0.9 s shows 0.86 to 0.94 s, which is past the end
    // of a source of 0.5 s.
    const Row rows[] = {
        { R"("dry": {"path": "$TEMP/half.wav", "selection": {"start": 10, "end": 20}})",
          "DRY A: selection 10" + dash + "20 s lies beyond the 0.5 s source; the whole source was analysed", 24000 },
        { R"("dry": {"path": "$TEMP/half.wav", "selection": {"start": 0.4, "end": 0.2}})",
          "DRY A: selection 0.4" + dash + "0.2 s ends before it starts; the whole source was analysed", 24000 },
        { R"("sources": {"dryA": {"path": "$TEMP/half.wav", "selection": {"start": -2, "end": -1}}})",
          "DRY A: selection -2" + dash + "-1 s ends before it starts; the whole source was analysed", 24000 },
        { R"("dry": {"path": "$TEMP/half.wav", "selection": {"start": 0.125, "end": 0.375}})", "", 12000 },
        { R"("dry": {"path": "$TEMP/half.wav"}, "pluginA": {"path": "$FIXTURE"}, "render": {"slot": "X"})",
          "render.slot \"X\" selects no slot; nothing rendered", 24000 },
        { R"("dry": {"path": "$TEMP/half.wav"}, "pluginA": {"path": "$FIXTURE"}, "render": {"slot": "wetA"})", "", 24000 },
        { R"("dry": {"path": "$TEMP/half.wav"}, "pluginA": {"pluginIdentifier": "urn:x"})",
          "pluginA names no plug-in (no path); nothing rendered for it", 24000 },
        { R"("dry": {"path": "$TEMP/half.wav"}, "pluginChainB": [{"path": "$FIXTURE"}, {}])",
          "pluginB.insert2 names no plug-in (no path); skipped", 24000 },
        { R"("dry": {"path": "$TEMP/half.wav"}, "pluginA": {"path": "$FIXTURE"}, "render": {"slot": "C"})",
          "render.slot \"C\" selects pluginC, which holds no plug-in; nothing rendered", 24000 },
        { R"("sources": {"dryA": {"path": "$TEMP/half.wav"}, "dryB": {"generateSignal": {"type": "cst_event", "seconds": 0.25}}})",
          "DRY B: the cst_event signal lasts 1.27 s, not the 0.25 s asked for: its tail starts at 0.92 s", 24000 },
        { R"("sources": {"dryA": {"path": "$TEMP/half.wav"}, "dryC": {"signal": {"type": "sine", "params": {"channels": 1}}}})",
          "DRY C: the sine signal is always stereo; channels 1 not used", 24000 },
        // Values the figures do not use: a band colour's alpha, a window given to a figure that
        // shows the whole length of its sources, a window after the end of one of the sources.
        { R"("dry": {"path": "$TEMP/half.wav"}, "bandHighlight": {"bands": [{"color": "ff102030"}, {"colour": "#80102030"}]})",
          "bandHighlight.bands[1].colour \"#80102030\": a band is drawn in its colour at overlayAlpha; the alpha 80 is not used",
          24000 },
        { R"("dry": {"path": "$TEMP/half.wav"}, "export": {"thesisFigures": [{"template": "fire", "window": "tail"},
                                                                      {"template": "spatial heatmap", "startSeconds": 0.1, "endSeconds": 0.2}]})",
          "export.thesisFigures[0].window is not used: the material_fire figure shows the whole length of its sources; "
          "export.thesisFigures[1].startSeconds is not used: the spatial_heatmap figure shows the whole length of its sources; "
          "export.thesisFigures[1].endSeconds is not used: the spatial_heatmap figure shows the whole length of its sources",
          24000 },
        { R"("sources": {"dryA": {"signal": {"type": "pink_noise", "seconds": 0.5}}, "dryB": {"signal": {"type": "sine", "seconds": 1}}},
             "thesisFigures": [{"template": "spatial image", "sources": ["dryA", "dryB"], "window": "tail",
                                "windows": [{"start": 0.1, "end": 0.2}, {"start": 0.75, "end": 1}]}])",
          "thesisFigures[0].windows[1].start 0.75 s is at or after the end of DRY A (0.5 s): its panel is empty", 24000 },
        // A time position whose window starts after one source's end (a silent source has no
        // panel); the job's own window and time position where no figure takes them.
        { R"("sources": {"dryA": {"signal": {"type": "pink_noise", "seconds": 0.5}}, "dryB": {"signal": {"type": "sine", "seconds": 1}}},
             "thesisFigures": [{"template": "spatial image", "sources": ["dryA", "dryB"], "timePosition": 0.9}])",
          "thesisFigures[0].timePosition 0.9 s shows 0.86" + dash + "0.94 s, at or after the end of DRY A (0.5 s): its panel is empty",
          24000 },
        { R"("sources": {"dryA": {"signal": {"type": "pink_noise", "seconds": 0.5}}, "dryB": {"signal": {"type": "sine", "seconds": 1}}},
             "displaySlots": ["dryA", "dryB"], "timePosition": 0.9, "views": ["spatial_impression"], "thesisFigures": ["spatial image"])",
          "timePosition 0.9 s shows 0.86" + dash + "0.94 s, at or after the end of DRY A (0.5 s): its panel in the spatial_impression "
          "view is empty; timePosition 0.9 s shows 0.86" + dash + "0.94 s, at or after the end of DRY A (0.5 s): its panel in "
          "thesisFigures[0] is empty",
          24000 },
        { R"("dry": {"path": "$TEMP/half.wav"}, "window": "tail", "export": {"timeWindow": "body", "spatialTimePosition": 0.2,
             "thesisFigures": ["spatial heatmap", "material", {"template": "layer fit", "timePosition": 0.1}]})",
          "window is not used: the spatial_heatmap, material_signature and layer_fit_fusion figures show the whole length of their sources; "
          "export.timeWindow is not used: the spatial_heatmap, material_signature and layer_fit_fusion figures show the whole length of their sources; "
          "export.spatialTimePosition is not used: no figure drawn takes it (each that shows a stretch of time is given another window "
          "or moment)",
          24000 },
        { R"("dry": {"path": "$TEMP/half.wav"}, "spatialWindow": "attack",
             "thesisFigures": [{"template": "spatial image", "windows": ["tail"]}])",
          "spatialWindow is not used: no figure drawn takes it (each that shows a stretch of time is given another window or moment)",
          24000 },
        { R"("dry": {"path": "$TEMP/half.wav"}, "timePosition": 0.25, "window": "tail")",
          "window is not used: the job draws no figure that takes it; timePosition is not used: the job draws no figure that takes it",
          24000 },
        { R"("dry": {"path": "$TEMP/half.wav"}, "window": "tail", "timePosition": 0.25, "thesisFigures": ["spatial image"])",
          "window is not used: no figure drawn takes it (each that shows a stretch of time is given another window or moment)", 24000 },
        { R"("dry": {"path": "$TEMP/half.wav"}, "window": "tail", "thesisFigures": ["spatial image", {"template": "masking", "timePosition": 0.3}])",
          "", 24000 },
        // (The row's views replace the table's empty list.)
        { R"("dry": {"path": "$TEMP/half.wav"}, "timeWindow": "tail", "views": ["spatial_heatmap", "spectrum", "critical_band_terrain"])",
          "timeWindow is not used: the spatial_heatmap, spectrum and critical_band_terrain views show the whole length of their sources",
          24000 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.members);
        // The empty "views" list comes first so that a row can give its own: of two equal keys the
        // later one counts. Without the empty list the job would draw its default figure, and that
        // could add to the message or the run time.
        runJobFile (writeJob (R"({"sessionId": "m", "views": [], )" + row.members + "}"));
        EXPECT_EQ (status(), "ok") << error();
        EXPECT_EQ (response["message"].toString(), row.message);
        ASSERT_NE (runner->dryA, nullptr);
        EXPECT_EQ (runner->dryA->buffer.getNumSamples(), row.samples);
        // The row's own text decides whether a rendered result is expected: just the row with
        // "slot": "wetA" contains that word. A new row that mentions wetA without rendering it, or
        // renders without mentioning it, would need another way to say so.
        EXPECT_EQ (runner->wetA != nullptr, row.members.contains ("wetA"));
    }
}

TEST_F (JobBadInputTest, NumbersBeyondTheFloatRangeDrawAsFiniteFigures)
{
    // 1e39 is an ordinary double but lies beyond the largest float, about 3.4e38, so narrowing it
    // would give infinity and spoil the geometry computed from it. Both signs are tried for yaw
    // and pitch. 1e308 is close to the limit of a double, where adding or multiplying can overflow
    // as well.
    const char* const requests[] = {
        R"("crystalYaw": 1e39, "views": ["dodecahedron_crystal"])",
        R"("crystalPitch": -1e39, "views": ["dodecahedron_crystal"])",
        R"("thesisFigures": [{"template": "dodecahedron_crystal", "cameraYaw": 1e39, "cameraPitch": -1e39}])",
        R"("thesisFigures": [{"template": "dodecahedron_crystal", "cameraYaw": -1e39, "cameraPitch": 1e39}])",
        R"("thesisFigures": [{"template": "spatial_heatmap", "timePosition": 1e308, "startSeconds": 0, "endSeconds": 1e308}])",
        R"("layerFitFusion": {"integrationTimeMs": 1e308, "gateDbBelowPeak": -1e308}, "views": ["dodecahedron_crystal"])",
    };

    for (const auto* request : requests)
    {
        SCOPED_TRACE (request);
        runJobFile (writeJob (R"({"sessionId": "n", "generateSignal": {"type": "sine", "seconds": 0.5}, )" + juce::String (request) + "}"));
        EXPECT_EQ (status(), "ok") << error();
        // Success alone could also mean that nothing was drawn, so at least one figure is
        // required.
        EXPECT_GT (response["figures"].size(), 0);
    }
}

// These refusals depend on values, not on JSON types, and come after the run folder is made. The
// folder then holds a response.json and nothing else, whereas a value of the wrong type is refused
// before there is a folder.
TEST_F (JobBadInputTest, RequestsTheProgramCannotMeetAreRefusedBeforeAnythingIsWritten)
{
    // Written out here and not taken from knownViewNames(), so that adding, renaming or moving a
    // view shows up as a change to the user's message. The order matters, because the complete
    // error is compared.
    const juce::String views = "spectrum, spectrum_overlay, envelope, group_delay, spectrogram, reverb_space, dynamics, "
                               "cst_spectrogram, group_delay_combo, dynamics_apparent_ducking, reverb_space_combo, "
                               "harmonic_fusion, layering_spectrum, spatial_heatmap, spatial_impression, material_fire, "
                               "material_electric, material_water, material_signature, masking_fusion, overlap_fusion, "
                               "layer_fit_fusion, critical_band_terrain, time_frequency_terrain, layer_fit_spatial_image, "
                               "critical_band_crystal, dodecahedron_crystal.";
    const juce::String templates = "cst_spectrogram, group_delay_combo, dynamics_apparent_ducking, reverb_space_combo, "
                                   "harmonic_fusion, layering_spectrum, spatial_heatmap, spatial_impression, material_fire, "
                                   "material_electric, material_water, material_signature, dodecahedron_crystal, "
                                   "masking_fusion, layer_fit_fusion.";
    // The rows cross the limit of 500 in three ways: 500 views and one more make 501, 2000 figures
    // and one more make 2001, and 5 cameras times 101 windows make 505 variants from a single
    // request.
    const juce::String tooMany = "Too many figures: a job draws at most 500 (its views and thesis-figure variants together).";
    // The range in the message is that of a 32-bit int. The field's name goes in front as the row
    // expects it, with its full path.
    const auto wholeNumber = [] (const char* field)
    { return juce::String (field) + " must be an integer in [-2147483648, 2147483647]."; };

    // The cameras are quoted here because they are joined straight into JSON. The same statement
    // declares windows, which starts empty and is filled by the loop below. Its entries start from
    // 0 to 0.1 s and end at 0.2 s, so each is valid by itself and the number of variants is the
    // sole reason to refuse.
    juce::StringArray cameras { "\"diagonal\"", "\"front_high\"", "\"front_low\"", "\"side_high\"", "\"side_low\"" }, windows;

    // Five cameras by 101 windows.
    for (int i = 0; i < 101; ++i)
        windows.add ("{\"start\": " + juce::String (i * 0.001) + ", \"end\": 0.2}");

    struct Row
    {
        juce::String members;
        juce::String error;
    };

    // An unknown name is reported as the reader normalised it: "Waveform" as "waveform", and "
    // Wave-Form " as "wave_form". Known names in the same list, such as "Spectrum", do not hide
    // the bad one. Thesis requests are counted from 1 in these messages, so the second entry is
    // "request 2".
    const Row rows[] = {
        { R"("views": ["spectrumm"])", "Unknown view \"spectrumm\". Known views: " + views },
        { R"("views": ["Spectrum", "Waveform"])", "Unknown view \"waveform\". Known views: " + views },
        { R"("views": [""])", "Unknown view \"\". Known views: " + views },
        { R"("thesisFigures": ["nonsense"])", "Unknown thesis figure template \"nonsense\". Known templates: " + templates },
        { R"("export": {"thesisFigures": [{"template": "fire"}, {"template": " Wave-Form "}]})",
          "Unknown thesis figure template \"wave_form\". Known templates: " + templates },
        { R"("thesisFigure": {"title": "A"})", "Thesis figure request 1 names no template. Known templates: " + templates },
        // 2 000 figures of 10 kB each would run for minutes and write hundreds of megabytes.
        { "\"views\": [" + juce::String::repeatedString ("\"spectrum\", ", 500) + "\"envelope\"]", tooMany },
        { "\"thesisFigures\": [" + juce::String::repeatedString ("\"fire\", ", 2000) + "\"fire\"]", tooMany },
        { R"("thesisFigures": [{"template": "spatial image", "cameras": [)" + cameras.joinIntoString (", ") + R"(],
                                "windows": [)" + windows.joinIntoString (", ") + "]}]", tooMany },
        // 2^64 and 2^63 read as 0 and as a negative number before; 2^32 is beyond an int too.
        { R"("generateSignal": {"seconds": 0.25, "seed": 18446744073709551616})", wholeNumber ("generateSignal.seed") },
        { R"("generateSignal": {"seconds": 0.25, "params": {"channels": 9223372036854775808}})",
          wholeNumber ("generateSignal.params.channels") },
        { R"("schemaVersion": 2, "sources": {"dryA": {"signal": {"harmonics": -4294967296}}})",
          wholeNumber ("sources.dryA.signal.harmonics") },
        { R"("schemaVersion": 1e300)", wholeNumber ("schemaVersion") },
        { R"("layerFitFusion": {"bandCount": 1e39})", wholeNumber ("layerFitFusion.bandCount") },
        { R"("thesisFigures": ["fire", {"template": "masking", "maskingFusion": {"preferredBandCount": -1e10}}])",
          wholeNumber ("thesis figure request 2: maskingFusion.preferredBandCount") },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.members.substring (0, 200));
        // A job needs a source, so a short signal is added unless the row brings its own. The
        // search text Signal" matches the key "generateSignal", and "signal" with both quotes
        // matches the key inside "sources". Adding a second generateSignal to a row that has one
        // would put two equal keys in the job.
        const auto members = row.members.contains ("Signal\"") || row.members.contains ("\"signal\"")
                                 ? row.members
                                 : R"("generateSignal": {"seconds": 0.25}, )" + row.members;
        runJobFile (writeJob (R"({"sessionId": "r", )" + members + "}"));
        EXPECT_EQ (status(), "error");
        EXPECT_EQ (error(), row.error);
        EXPECT_EQ (runner->dryA, nullptr) << "refused before the sources are loaded";

        const auto written = outcome.outputFolder.findChildFiles (juce::File::findFilesAndDirectories, true, "*");
        // An assertion and not an expectation, because the next line reads the first entry.
        ASSERT_EQ (written.size(), 1);
        EXPECT_EQ (written[0].getFileName(), "response.json");
    }
}

// A window that starts at or after the end of the sources a figure compares, known only once
// they are loaded, was drawn as an empty panel.
TEST_F (JobBadInputTest, WindowsBeyondTheSourcesAreRefusedNamingTheirKey)
{
    struct Row
    {
        juce::String members;
        juce::String error;
    };

    // The sources last 0.25 s. A window has to start before that, so a start of exactly 0.25 is
    // refused. A time position may equal the end, as the job after the loop shows. Where several
    // keys give the start, the message names the one that was used: windowStartSeconds with 1 s,
    // although startSeconds with 0.1 s would have fitted.
    const Row rows[] = {
        { R"("thesisFigures": [{"template": "spatial image", "windows": ["tail", {"start": 0.1, "end": 0.2}, {"start": 5, "end": 6}]}])",
          "thesisFigures[0].windows[2].start must be before the end of the figure's sources (0.25 s); it is 5 s." },
        { R"("export": {"thesisFigure": {"template": "spatial image", "spatialWindows": [{"name": "late", "start": 0.25, "end": 1}]}})",
          "export.thesisFigure.spatialWindows[0].start must be before the end of the figure's sources (0.25 s); it is 0.25 s." },
        { R"("thesisFigures": ["fire", {"template": "spatial heatmap", "startSeconds": 0.1, "endSeconds": 2, "windowStartSeconds": 1}])",
          "thesisFigures[1].windowStartSeconds must be before the end of the figure's sources (0.25 s); it is 1 s." },
        // A moment after the end was held to it, while the file name named the moment asked for.
        { R"("thesisFigures": [{"template": "spatial image", "timePosition": 99}])",
          "thesisFigures[0].timePosition must be at or before the end of the figure's sources (0.25 s); it is 99 s." },
        { R"("thesisFigures": [{"template": "spatial image", "windows": [{"timePosition": 0.1}, {"timePosition": 0.5}]}])",
          "thesisFigures[0].windows[1].timePosition must be at or before the end of the figure's sources (0.25 s); it is 0.5 s." },
        { R"("timePosition": 3, "views": ["spectrum", "spatial_impression"])",
          "timePosition must be at or before the end of the sources of the spatial_impression view (0.25 s); it is 3 s." },
        { R"("export": {"spatialTimePosition": 3, "thesisFigures": ["spatial heatmap", "layer fit"]})",
          "export.spatialTimePosition must be at or before the end of the sources of export.thesisFigures[1] (0.25 s); it is 3 s." },
        // A layer-fit stem that the spatial image does not draw is no source of it.
        { R"("sources": {"dryA": {"signal": {"seconds": 0.25}}, "dryB": {"signal": {"seconds": 1}}},
             "layerFitFusion": {"sources": ["dryA", "dryB"]},
             "thesisFigures": [{"template": "spatial image", "windows": [{"start": 0.6, "end": 1}]}])",
          "thesisFigures[0].windows[0].start must be before the end of the figure's sources (0.25 s); it is 0.6 s." },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.members);
        // The row's members come last so that its own "views" replace the default list. The length
        // of 0.25 s in the expected errors comes from the signal given here or from the row's
        // dryA.
        runJobFile (writeJob (R"({"sessionId": "w", "generateSignal": {"seconds": 0.25}, "views": ["spectrum"], )" + row.members + "}"));
        EXPECT_EQ (status(), "error");
        EXPECT_EQ (error(), row.error);
        // The length is known only after the sources are loaded, so the run folder already exists
        // by now. What must not exist is the figures folder, which would mean that drawing had
        // begun.
        EXPECT_FALSE (outcome.outputFolder.getChildFile ("figures").exists()) << "refused before any figure is drawn";
    }

    // A window within the sources, or one that runs past their end, is drawn.
    runJobFile (writeJob (R"({"sessionId": "w", "generateSignal": {"seconds": 0.25}, "views": [],
                              "thesisFigures": [{"template": "spatial image", "windows": [{"start": 0.1, "end": 9}, {"timePosition": 0.25}]}]})"));
    EXPECT_EQ (status(), "ok") << error();
    // One figure for each of the two windows. The first runs from 0.1 to 9 s, beyond the sources,
    // which is allowed because it starts inside them; the second sits exactly at their end, 0.25
    // s. The empty view list adds none.
    EXPECT_EQ (response["figures"].size(), 2);
}

// The types and words of the whole job are checked first, before a source is loaded or a folder is
// made. A message has three parts: the path of the key, what it must be, and what it is. A new key
// needs a row here with the exact text of all three.
TEST_F (JobBadInputTest, ValuesOfTheWrongTypeAndNamesOfNoSourceAreRefusedBeforeAnythingIsWritten)
{
    // These phrases return in several rows. Kept in one place, a change of wording in the program
    // needs one change here; a row that spells its text out in full has to be changed by itself.
    const juce::String entry = "an object (one plug-in entry)";
    const juce::String chain = "an array of plug-in entries or an object";
    // The words in brackets are other spellings of the word in front of them. Numbers are not
    // offered, though the job after the loop shows that 0 and 1 are taken.
    const juce::String directions = "true, false, \"normal\" (\"forward\"), \"flip\" (\"reverse\", \"reversed\", \"flipped\", "
                                    "\"flip_time\") or \"auto\"";
    const juce::String colour = "a colour written as a text, #RRGGBB or #AARRGGBB (the # may be left out)";

    struct Row
    {
        juce::String members;
        juce::String error;
    };

    // The path uses the key as the job spelled it ("color" or "colour") and counts entries from 0:
    // pluginChainB[1] is the second insert. A list given as a single object has no index, as in
    // export.thesisFigures.windows[0]. An end equal to its start is refused, 1.5 and 1.5 s for
    // instance. Band ids are compared trimmed and in lower case, and a band without an id is
    // called "band", so " Kick " and {} are listed as (kick, band).
    const Row rows[] = {
        // A plug-in path, a flag or a number where an entry belongs.
        { R"("pluginA": "/usr/lib/lv2/eg-amp.lv2")", "pluginA must be " + entry + "; it is a text." },
        { R"("pluginB": true)", "pluginB must be " + entry + "; it is true." },
        { R"("pluginC": -0.5)", "pluginC must be " + entry + "; it is a number." },
        { R"("pluginA": ["$EGAMP"])", "pluginA must be " + entry + "; it is an array." },
        { R"("pluginChainA": "/usr/lib/lv2/eg-amp.lv2")", "pluginChainA must be " + chain + "; it is a text." },
        { R"("pluginChainB": [{"path": "$EGAMP"}, "/usr/lib/lv2/eg-amp.lv2"])", "pluginChainB[1] must be an object; it is a text." },
        { R"("pluginChains": {"a": 3})", "pluginChains.a must be " + chain + "; it is a number." },
        { R"("pluginChainA": {"inserts": {"path": "$EGAMP"}})",
          "pluginChainA.inserts must be an array of plug-in entries; it is an object." },
        { R"("pluginChainC": [{"path": "$EGAMP", "bypass": "yes"}])", "pluginChainC[0].bypass must be true or false; it is a text." },
        // Parameter overrides are a list, not a map of names.
        { R"("pluginA": {"path": "$EGAMP", "params": {"gain": 0.9}})",
          "pluginA.params must be an array of {id | name | index, value} objects; it is an object." },
        { R"("pluginA": {"path": {"file": "$EGAMP"}})", "pluginA.path must be a text; it is an object." },
        { R"("pluginA": {"path": "$EGAMP", "pluginStateBase64": true})", "pluginA.pluginStateBase64 must be a text; it is true." },
        // One view name where a list belongs.
        { R"("views": "spectrum")", "views must be an array of view names; it is a text." },
        { R"("views": ["spectrum", ["envelope"]])", "views[1] must be a text; it is an array." },
        { R"("export": {"outDir": {}})", "export.outDir must be a text; it is an object." },
        { R"("export": "$TEMP")", "export must be an object; it is a text." },
        { R"("export": {"width": "wide"})", "export.width must be a number; it is a text." },
        { R"("sources": {"dryA": "$TEMP/kick.wav"})", "sources.dryA must be an object; it is a text." },
        { R"("sources": [{"path": "$TEMP/kick.wav"}])", "sources must be an object; it is an array." },
        { R"("generateSignal": {"seconds": "three"})", "generateSignal.seconds must be a number; it is a text." },
        { R"("generateSignal": {"params": {"invert": "yes"}})", "generateSignal.params.invert must be true or false; it is a text." },
        { R"("dry": {"path": "$TEMP/kick.wav", "selection": [0, 1]})", "dry.selection must be an object {start, end}; it is an array." },
        { R"("render": {"tailSeconds": "long"})", "render.tailSeconds must be a number or \"auto\"; it is another text." },
        { R"("renderRouting": {"wetA": {"inputs": "dryB"}})", "renderRouting.wetA.inputs must be an array of source names; it is a text." },
        { R"("displaySlots": "dryA")", "displaySlots must be an array of source names or {slot, source} objects; it is a text." },
        { R"("previewSolo": {"exportPreviewMix": "yes"})", "previewSolo.exportPreviewMix must be true or false; it is a text." },
        { R"("sharedScale": "no")", "sharedScale must be true or false; it is a text." },
        { R"("bandHighlight": {"bands": {"id": "low"}})",
          "bandHighlight.bands must be an array of {id, label, minHz, maxHz, color} objects; it is an object." },
        { R"("layerFitFusion": {"sources": "dryA"})",
          "layerFitFusion.sources must be an array of source names or {source | id | slot} objects; it is a text." },
        { R"("thesisFigures": ["fire", {"template": "spatial heatmap", "cameras": "side_high"}])",
          "thesisFigures[1].cameras must be an array of camera names; it is a text." },
        { R"("renderRouting": {"wetC": ["dryB"]})", "renderRouting.wetC must be an object; it is an array." },
        { R"("diagnostics": {"renderInstanceParameterStateTrace": [1]})",
          "diagnostics.renderInstanceParameterStateTrace must be an object or false; it is an array." },
        { R"("export": {"thesisFigure": 7})",
          "export.thesisFigure must be a template name, a request object or an array of them; it is a number." },
        { R"("export": {"fixedDbScale": "yes"})", "export.fixedDbScale must be true or false; it is a text." },
        // Texts the framework reads as a number but that are no finite decimal number: each was
        // taken as the default, or "0x10" as 0.
        { R"("generateSignal": {"seconds": "inf"})", "generateSignal.seconds must be a number; it is a text." },
        { R"("generateSignal": {"seconds": "1e999"})", "generateSignal.seconds must be a number; it is a text." },
        { R"("generateSignal": {"seconds": "-1e999"})", "generateSignal.seconds must be a number; it is a text." },
        { R"("generateSignal": {"seconds": "nan"})", "generateSignal.seconds must be a number; it is a text." },
        { R"("generateSignal": {"params": {"seconds": "0x10"}})", "generateSignal.params.seconds must be a number; it is a text." },
        { R"("generateSignal": {"seconds": ".5"})", "generateSignal.seconds must be a number; it is a text." },
        { R"("export": {"width": "nan"})", "export.width must be a number; it is a text." },
        { R"("thesisFigures": [{"template": "spatial image", "startSeconds": "+1"}])",
          "thesisFigures[0].startSeconds must be a number; it is a text." },
        // A number beyond the range of numbers, which JSON's reader gives as infinity: it was
        // taken as the key's default, where 1e308 is held to the key's range.
        { R"("generateSignal": {"seconds": 1e999})",
          "generateSignal.seconds must be a number; it is a number beyond the range of numbers (-1.8e308 to 1.8e308)." },
        { R"("export": {"height": -1e999})",
          "export.height must be a number; it is a number beyond the range of numbers (-1.8e308 to 1.8e308)." },
        { R"("thesisFigures": [{"template": "spatial image", "windows": [{"start": 0, "end": 1e999}]}])",
          "thesisFigures[0].windows[0].end must be a number; it is a number beyond the range of numbers (-1.8e308 to 1.8e308)." },
        // Words a camera, window or time direction does not take: each gave the default figure.
        { R"("terrainCamera": "side-hi")",
          "terrainCamera must be a camera name (diagonal, front_high, front_low, side_high or side_low); it is \"side-hi\"." },
        { R"("export": {"window": "sideways"})",
          "export.window must be a window name (full, attack or onset, body or middle, tail or decay); it is \"sideways\"." },
        { R"("thesisFigures": [{"template": "spatial heatmap", "terrainTimeReversed": "nonsense"}])",
          "thesisFigures[0].terrainTimeReversed must be " + directions + "; it is \"nonsense\"." },
        { R"("thesisFigures": [{"template": "spatial heatmap", "timeReversedVariants": [true, "sideways"]}])",
          "thesisFigures[0].timeReversedVariants[1] must be " + directions + "; it is \"sideways\"." },
        { R"("thesisFigures": [{"template": "spatial heatmap", "cameras": ["front_high", "Side Hi"]}])",
          "thesisFigures[0].cameras[1] must be a camera name (diagonal, front_high, front_low, side_high or side_low); "
          "it is \"Side Hi\"." },
        { R"("thesisFigures": [{"template": "spatial image", "windows": ["tail", "sideways"]}])",
          "thesisFigures[0].windows[1] must be a window name (full, attack or onset, body or middle, tail or decay); "
          "it is \"sideways\"." },
        { R"("thesisFigures": [{"template": "spatial image", "spatialWindows": [{"name": "hit", "window": "hit"}]}])",
          "thesisFigures[0].spatialWindows[0].window must be a window name (full, attack or onset, body or middle, tail or "
          "decay); it is \"hit\"." },
        // A window that ends before it starts: it gave the full window.
        { R"("thesisFigures": [{"template": "spatial image", "windows": [{"start": 2, "end": 1}]}])",
          "thesisFigures[0].windows[0].end must be after the window's start (2 s); it is 1 s." },
        { R"("thesisFigures": [{"template": "spatial heatmap", "startSeconds": 1.5, "endSeconds": 3, "windowEndSeconds": 1.5}])",
          "thesisFigures[0].windowEndSeconds must be after the window's start (1.5 s); it is 1.5 s." },
        // A number where a camera or window word belongs is read as its text, which names
        // none: each gave the default.
        { R"("terrainView": 2)",
          "terrainView must be a camera name (diagonal, front_high, front_low, side_high or side_low); it is the number 2." },
        { R"("export": {"window": 3})",
          "export.window must be a window name (full, attack or onset, body or middle, tail or decay); it is the number 3." },
        { R"("thesisFigures": [{"template": "spatial heatmap", "cameras": [4]}])",
          "thesisFigures[0].cameras[0] must be a camera name (diagonal, front_high, front_low, side_high or side_low); "
          "it is the number 4." },
        { R"("thesisFigures": [{"template": "spatial image", "windows": ["tail", 5]}])",
          "thesisFigures[0].windows[1] must be a text or an object; it is a number." },
        // A window object named only by a name or token that is no window gave the full window.
        { R"("thesisFigures": [{"template": "spatial image", "windows": [{"name": "hit"}]}])",
          "thesisFigures[0].windows[0].name must be a window name (full, attack or onset, body or middle, tail or decay) "
          "when the window object gives no window, start, end or time position; it is \"hit\"." },
        { R"("thesisFigures": [{"template": "spatial image", "spatialWindows": [{"token": "impact"}]}])",
          "thesisFigures[0].spatialWindows[0].token must be a window name (full, attack or onset, body or middle, tail or "
          "decay) when the window object gives no window, start, end or time position; it is \"impact\"." },
        // A window that starts before the sources, or has one end only, gave the full span;
        // a time position before the sources was chosen from the audio.
        { R"("thesisFigures": [{"template": "spatial image", "windows": [{"start": -1, "end": 1}]}])",
          "thesisFigures[0].windows[0].start must be 0 s or later (seconds from the start of the sources); it is -1 s." },
        { R"("thesisFigures": [{"template": "spatial heatmap", "startSeconds": -0.5, "endSeconds": 1}])",
          "thesisFigures[0].startSeconds must be 0 s or later (seconds from the start of the sources); it is -0.5 s." },
        { R"("thesisFigures": [{"template": "spatial image", "windows": [{"start": 1}]}])",
          "thesisFigures[0].windows[0].end must be given with the window's start (1 s): a number of seconds after it; "
          "it is missing." },
        { R"("thesisFigures": [{"template": "spatial image", "windowStartSeconds": 0.5}])",
          "thesisFigures[0].windowEndSeconds must be given with the window's start (0.5 s): a number of seconds after it; "
          "it is missing." },
        { R"("thesisFigures": [{"template": "spatial image", "windows": [{"name": "late", "end": 1}]}])",
          "thesisFigures[0].windows[0].start must be given with the window's end (1 s): a number of seconds before it; "
          "it is missing." },
        { R"("timePosition": -1)", "timePosition must be 0 s or later (seconds from the start of the sources); it is -1 s." },
        { R"("thesisFigures": [{"template": "spatial image", "windows": [{"timePosition": -2}]}])",
          "thesisFigures[0].windows[0].timePosition must be 0 s or later (seconds from the start of the sources); it is -2 s." },
        // A routing mode, band scale or layer-fit figure type the key does not take gave mix,
        // erb_like or the default figure.
        { R"("renderRouting": {"mode": "split"})",
          "renderRouting.mode must be a routing mode (mix, controlled or one_to_one); it is \"split\"." },
        { R"("routingMode": 3)", "routingMode must be a routing mode (mix, controlled or one_to_one); it is the number 3." },
        { R"("layerFitFusion": {"bandScale": "mel"})",
          "layerFitFusion.bandScale must be a band scale (bark_24 or bark, critical_band, critical_bands or critical; erb_like "
          "or erb; log_like or log); it is \"mel\"." },
        { R"("thesisFigures": [{"template": "masking", "maskingFusion": {"figureType": "waterfall"}}])",
          "thesisFigures[0].maskingFusion.figureType must be a layer-fit figure type (critical_band_terrain, "
          "time_frequency_terrain, spatial_image or layer_fit_spatial_image, critical_band_crystal or dodecahedron_crystal); "
          "it is \"waterfall\"." },
        // A band colour that is no colour was drawn yellow.
        { R"("bandHighlight": {"bands": [{"id": "low"}, {"id": "kick", "color": "red"}]})",
          "bandHighlight.bands[1].color must be " + colour + "; it is \"red\"." },
        // A number was read as the hex digits of its decimal text: 16711680 (red) drew purple.
        { R"("export": {"bandHighlight": {"bands": [{"id": "low", "colour": 16711680}]}})",
          "export.bandHighlight.bands[0].colour must be " + colour + "; it is the number 16711680." },
        // An active band that names no band (an id of none, a list written as one text, an empty
        // id) left no band active, and every band was dimmed.
        { R"("bandHighlight": {"activeBands": ["low", "nope"]})",
          "bandHighlight.activeBands[1] must be a band id of the bands (low, mid, high) or \"all\"; it is \"nope\"." },
        { R"("export": {"bandHighlight": {"activeBands": "low, mid"}})",
          "export.bandHighlight.activeBands must be a band id of the bands (low, mid, high) or \"all\"; it is \"low, mid\"." },
        { R"("bandHighlight": {"activeBands": [""]})",
          "bandHighlight.activeBands[0] must be a band id of the bands (low, mid, high) or \"all\"; it is \"\"." },
        { R"("thesisFigures": [{"template": "spatial heatmap", "bandHighlight": {"bands": [{"id": " Kick "}, {}], "band": "low"}}])",
          "thesisFigures[0].bandHighlight.band must be a band id of the bands (kick, band) or \"all\"; it is \"low\"." },
        { R"("bandHighlight": {"bands": [], "activeBand": "mid"})",
          "bandHighlight.activeBand must be a band id of the bands (there are none) or \"all\"; it is \"mid\"." },
        // A fourth display slot was dropped.
        { R"("displaySlots": ["dryA", "wetA", "wetB", "wetC"])",
          "displaySlots must be an array of at most 3 sources (the three display slots); it is an array of 4 sources." },
        // Flags are 0 or 1 when they are numbers.
        { R"("pluginChainA": [{"path": "$EGAMP", "bypass": 7}])", "pluginChainA[0].bypass must be true or false; it is the number 7." },
        { R"("previewSolo": {"exportPreviewMix": 2.5})", "previewSolo.exportPreviewMix must be true or false; it is the number 2.5." },
        { R"("generateSignal": {"invert": -3})", "generateSignal.invert must be true or false; it is the number -3." },
        // Inside the entries of lists and objects.
        { R"("thesisFigures": [{"template": "spatial image", "windows": ["tail", {"start": "abc", "end": 1}]}])",
          "thesisFigures[0].windows[1].start must be a number; it is a text." },
        { R"("thesisFigures": [{"template": "spatial image", "windows": [{"start": 0, "end": {}}]}])",
          "thesisFigures[0].windows[0].end must be a number; it is an object." },
        { R"("thesisFigures": [{"template": "spatial image", "windows": [{"start": 0, "end": true}]}])",
          "thesisFigures[0].windows[0].end must be a number; it is true." },
        { R"("thesisFigures": [{"template": "spatial image", "spatialWindows": [{"start": 0, "end": [1]}]}])",
          "thesisFigures[0].spatialWindows[0].end must be a number; it is an array." },
        { R"("thesisFigures": [{"template": "spatial image", "windows": [{"name": true, "start": 0, "end": 1}]}])",
          "thesisFigures[0].windows[0].name must be a text; it is true." },
        { R"("export": {"thesisFigures": {"template": "spatial image", "windows": [{"name": {"n": 1}}]}})",
          "export.thesisFigures.windows[0].name must be a text; it is an object." },
        { R"("layerFitFusion": {"mixSource": {"source": "dryB"}})",
          "layerFitFusion.mixSource must be a source name (dryA, dryB, dryC, wetA, wetB or wetC) or \"auto\"; it is an object." },
        { R"("thesisFigures": [{"template": "masking", "maskingFusion": {"mixSource": true}}])",
          "thesisFigures[0].maskingFusion.mixSource must be a source name (dryA, dryB, dryC, wetA, wetB or wetC) or \"auto\"; "
          "it is true." },
        { R"("displaySlots": ["dryA", {"slot": "two", "source": "wetA"}])", "displaySlots[1].slot must be a number; it is a text." },
        // Names of sources that do not exist (or that the key does not take).
        { R"("displaySlots": [{"slot": 1, "source": 5}])",
          "displaySlots[0].source must be a source name (dryA, dryB, dryC, wetA, wetB or wetC); it is \"5\"." },
        { R"("displaySlots": ["dryA", "dryD"])",
          "displaySlots[1] must be a source name (dryA, dryB, dryC, wetA, wetB or wetC); it is \"dryD\"." },
        { R"("renderRouting": {"wetA": {"inputs": ["dryD"]}})",
          "renderRouting.wetA.inputs[0] must be a dry source name (dryA, dryB or dryC); it is \"dryD\"." },
        { R"("renderRouting": {"wetB": {"inputs": ["dryA"], "input": "wetA"}})",
          "renderRouting.wetB.input must be a dry source name (dryA, dryB or dryC); it is \"wetA\"." },
        { R"("previewSolo": {"enabledSlots": ["wetA", "x"]})",
          "previewSolo.enabledSlots[1] must be a source name (dryA, dryB, dryC, wetA, wetB or wetC); it is \"x\"." },
        { R"("layerFitFusion": {"sources": ["dryA", {"source": "dry 4"}]})",
          "layerFitFusion.sources[1].source must be a source name (dryA, dryB, dryC, wetA, wetB or wetC); it is \"dry 4\"." },
        { R"("layerFitFusion": {"bounce": "nosuch"})",
          "layerFitFusion.bounce must be a source name (dryA, dryB, dryC, wetA, wetB or wetC) or \"auto\"; it is \"nosuch\"." },
        { R"("thesisFigures": ["fire", {"template": "fire", "sources": {"a": "wetA", "b": "wet D"}}])",
          "thesisFigures[1].sources.b must be a source name (dryA, dryB, dryC, wetA, wetB or wetC); it is \"wet D\"." },
        { R"("thesisFigures": [{"template": "fire", "slots": ["dryA", "dry"], "source3": "drx"}])",
          "thesisFigures[0].source3 must be a source name (dryA, dryB, dryC, wetA, wetB or wetC); it is \"drx\"." },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.members);
        // The search for "dry is left open at its end, so it matches the keys "dry", "dryA" and
        // the rest, and also a row that merely names dryA in a list. Such a row runs without a
        // source, which does no harm here because the refusal comes before sources are looked at.
        // A row meant to get further would have to bring its own.
        const auto members = row.members.contains ("Signal\"") || row.members.contains ("\"dry") || row.members.contains ("\"sources\"")
                                 ? row.members
                                 : R"("generateSignal": {"seconds": 0.25}, )" + row.members;
        runJobFile (writeJob (R"({"sessionId": "typed", )" + members + "}"));
        EXPECT_EQ (status(), "error");
        EXPECT_EQ (error(), row.error);
        // This is the difference from the refusals of unknown views and templates, which leave a
        // run folder with a response in it. Here the answer exists in memory alone.
        EXPECT_FALSE (outcome.hasOutputFolder) << "refused before the run folder is made";
        EXPECT_EQ (runner->dryA, nullptr);
    }

    // Null counts as missing wherever a key takes a value.
    runJobFile (writeJob (R"({"sessionId": "typed", "generateSignal": {"seconds": 0.25, "seed": null}, "pluginA": null,
                              "pluginChainA": null, "views": null, "export": {"outDir": null, "width": null},
                              "render": {"tailSeconds": null}})"));
    EXPECT_EQ (status(), "ok") << error();
    // A null view list falls back to the default, which draws one figure. An empty list would have
    // drawn none.
    EXPECT_EQ (response["figures"].size(), 1);

    // Numbers as text in JSON's grammar, 0 and 1 as flags (in a thesis figure request too), and
    // empty names and words, which keep the default.
    runJob (R"({"sessionId": "typed", "generateSignal": {"seconds": " 2.5E-1 ", "invert": 0, "levelDb": "-0"},
                "export": {"width": "1e3", "fixedDbScale": 1, "window": " "}, "terrainCamera": "",
                "displaySlots": ["DRY A", "", {"slot": "3", "source": "plugin c"}],
                "renderRouting": {"wetA": {"inputs": ["dry_b", ""], "input": ""}}, "previewSolo": {"exportPreviewMix": 1},
                "layerFitFusion": {"sources": ["dryA", ""], "mix": "Auto Bounce"},
                "views": [], "thesisFigures": [{"template": "spatial heatmap", "terrainTimeReversed": 1, "sharedScale": 0,
                                                "timeReversedVariants": [0]}]})");
    EXPECT_EQ (status(), "ok") << error();
    ASSERT_EQ (response["thesisFigures"].size(), 1);
    // The request asks for terrainTimeReversed 1, but its list of variants holds a single 0. The
    // variant's value wins, and it is reported as a boolean although it was written as a number.
    EXPECT_EQ (response["thesisFigures"][0]["terrainTimeReversed"], juce::var (false)) << "the variant's own direction";
    ASSERT_NE (runner->dryA, nullptr);
    // The text " 2.5E-1 " is read as 0.25 s in spite of its blanks and exponent, and 0.25 * 48000
    // is 12,000 samples.
    EXPECT_EQ (runner->dryA->buffer.getNumSamples(), 12000);
    // "DRY A" and "plugin c" are other spellings of dryA and wetC. The empty second entry leaves
    // that slot at its default, wetA. Slots are numbered from 1, so "3" is the last element of the
    // array.
    EXPECT_EQ (runner->displaySlots, (std::array<juce::String, 3> { "dryA", "wetA", "wetC" }));
    const auto manifest = juce::JSON::parse (juce::File (response["manifest"].toString()));
    // "dry_b" is written to the manifest as dryB. The empty entry in the list and the empty
    // "input" add nothing, so one name is left.
    EXPECT_EQ (juce::JSON::toString (manifest["renderRouting"]["wetA"]["inputs"], true), R"(["dryB"])");
}

// The error messages print these same lists of names. A name that was offered but then refused
// would leave the user without a way forward, so each listed name is passed back through the
// function that judges it.
TEST (JobRequestNames, EveryNameTheErrorsOfferAndEveryAliasIsTakenAndOthersAreNot)
{
    for (const auto& name : JobRunner::knownViewNames())
        EXPECT_TRUE (JobRunner::isKnownView (name)) << name;

    // A canonical name has to map to itself; otherwise converting a name twice could end at a
    // different template.
    for (const auto& name : JobRunner::thesisTemplateNames())
        EXPECT_EQ (JobRunner::canonicalThesisTemplate (name), name);

    // Views as the job's reader hands them on (lower case, "-" as "_"), and the workbench's names.
    for (const auto* view : { " spectrum ", "group delay", "my_lcr_view", "stereo_width", "waterfall", "sidechain",
                              "spectrogramabc2_5d", "layerfitfusion", " masking_fusion", "terrain", "reverbspace" })
        EXPECT_TRUE (JobRunner::isKnownView (view)) << view;

    // Near misses have to stay unknown. "overlay" is just a part of "spectrum_overlay", and
    // "spectrumm" merely begins like "spectrum", so a loose search for parts of names must not let
    // them in.
    for (const auto* view : { "spectrumm", "spectra", "waveform", "", "3", "overlay" })
        EXPECT_FALSE (JobRunner::isKnownView (view)) << view;

    // This checks that loose wording arrives at some known template, not at which one. The empty
    // text is among them, so it also leads to a template here.
    for (const auto* words : { "fire", "", "2.5D reverb", "Group-Delay", "kick tail", "LCR", "fit fusion" })
        EXPECT_TRUE (JobRunner::thesisTemplateNames().contains (JobRunner::canonicalThesisTemplate (words))) << words;
}

// An id or title can contain half of a surrogate pair, which has no valid UTF-8 form. Copied into
// a file name, it would give a path that strict readers reject, so the names on the disk must have
// it replaced.
TEST_F (JobBadInputTest, NamesMadeFromJobTextAreValidUtf8)
{
    const auto root = temp.getChildFile ("out");
    // U+FFFD, the standard replacement character, stands where the escaped lone surrogate was.
    const auto replacement = juce::String::charToString (0xfffd);

    struct Row
    {
        const char* what;
        juce::String sessionId; // as the job file holds it, quotes included
        juce::String folderName;
    };

    // An escaped half pair becomes the replacement character, while a complete pair is joined into
    // one character: d83c and dfb5 give 0x10000 + (0x3c << 10) + 0x3b5 = 0x1f3b5. Half a pair
    // written straight into the file's bytes ends as an underscore instead. The sessionId is
    // already JSON text, since passing it through a JSON writer would change the very escapes
    // under test.
    const Row rows[] = {
        { "an escaped lone surrogate", R"("take\ud800one")", "take" + replacement + "one" },
        { "an escaped pair", R"("take\ud83c\udfb5")", "take" + juce::String::charToString (0x1f3b5) },
        { "a surrogate in the file's bytes", "\"take" + juce::String::charToString (0xd800) + "one\"", "take_one" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // The same text is used as the title of a thesis figure, so that it can reach the names of
        // figure files as well as the name of the folder.
        runJobFile (writeJob ("{\"sessionId\": " + row.sessionId + ", \"export\": {\"outDir\": "
                              + juce::JSON::toString (root.getFullPathName())
                              + R"(}, "generateSignal": {"seconds": 0.25}, "views": ["spectrum"],
                                   "thesisFigures": [{"template": "layering", "title": )" + row.sessionId + "}]}"));
        ASSERT_TRUE (outcome.hasOutputFolder) << outcome.responseText;
        EXPECT_EQ (status(), "ok") << error();
        EXPECT_EQ (outcome.outputFolder.getFileName(), row.folderName);

        const auto files = outcome.outputFolder.findChildFiles (juce::File::findFiles, true, "*");
        // It keeps the loop below from passing because the search found next to nothing.
        EXPECT_GT (files.size(), 3);

        // The full path is checked, so the folder's name is covered along with the file's.
        for (const auto& file : files)
            EXPECT_TRUE (isStrictUtf8 (file.getFullPathName())) << file.getFullPathName();

        // A round trip: the response writes a path as escaped JSON, and after parsing it must
        // still name the file on the disk. This is where the parser chosen in runJobFile matters,
        // because the second row's path holds a character beyond U+FFFF.
        for (const auto& path : *response["figures"].getArray())
            EXPECT_TRUE (juce::File (path.toString()).existsAsFile()) << path.toString();
    }
}

// The helper makes a set of broken bundles, and each is named directly as pluginA. The job has to
// pass on the error of the scan and return, even where a bundle contains something that blocks
// when it is opened.
TEST_F (JobBadInputTest, APluginSlotNamingAMalformedLv2BundleAnswersWithTheScansError)
{
    for (const auto& malformed : makeMalformedLv2Bundles (temp.getChildFile ("plugins")))
    {
        SCOPED_TRACE (malformed.what.toStdString());
        // The bundle's path goes through the JSON writer because the helper chooses the folder
        // names, and the job file must stay valid whatever they contain.
        const auto jobFile = writeJob (R"({"generateSignal": {"type": "sine", "seconds": 0.25}, "pluginA": {"path": )"
                                       + juce::JSON::toString (malformed.bundle.getFullPathName()) + "}}");
        // The steps of runJobFile are repeated here because that method releases the fixture's
        // FIFO, while a bundle may bring one of its own.
        runner = std::make_unique<JobRunner>();
        // A default File means that the bundle has no FIFO. The fixture's path then fills the
        // argument, although this test creates nothing at that path.
        const auto release = malformed.fifo != juce::File() ? malformed.fifo : fifo;
        EXPECT_TRUE (finishesWithoutFifoRelease (release, [&] { outcome = runner->run (jobFile); }));
        response = juce::JSON::parse (outcome.responseText);

        EXPECT_EQ (status(), "error");
        // A bundle marked special holds something other than a regular file and is refused for
        // that. For the others the scan returns nothing usable. Part of the text is compared
        // because the complete error also carries details that differ from bundle to bundle.
        EXPECT_TRUE (error().contains (malformed.special ? "which is not a regular file" : "Isolated scanner returned invalid metadata."))
            << error();
    }
}
} // namespace
} // namespace orbantis::test
