// The state of a plug-in entry: which source wins, its label and identity, standard base64
// and the framework's form with its size check, refused preset files, and a state that
// reaches the render.
#include "JobTestSupport.h"
#include "audio_doctor/plugins/TracedEffectParameters.h"

namespace orbantis::test
{
namespace
{
using StateResult = JobRunner::PluginStateLoadResult;

// Tests call the state reader directly through readState, without a job or a plug-in; only the
// cases about a job's error text or its rendered audio go through runJob. Files the specs point to
// are made first with writeState, under the same temporary folder that $TEMP stands for in a spec.
class JobPluginStateTest : public JobTest
{
protected:
    StateResult readState (const juce::String& spec, juce::String& failure)
    {
        StateResult result;
        const auto read = JobRunner::readPluginStateSource (juce::JSON::parse (expand (spec)), result, failure);
        // The return value and the message must agree on each read: true goes with an empty
        // message, false with a text. Tests can therefore look at the message alone. They pass in
        // an empty string, so a message cannot be left over from an earlier failure.
        EXPECT_EQ (read, failure.isEmpty());
        return result;
    }

    juce::File writeState (const juce::String& name, const juce::String& bytes)
    {
        const auto file = temp.getChildFile (name);
        // A name may contain folders, as "presets/Pad.preset" does, and they must exist before the
        // file can be written.
        file.getParentDirectory().createDirectory();
        file.replaceWithText (bytes);
        return file;
    }
};

TEST_F (JobPluginStateTest, AFileWinsOverBase64AndNamesItsSource)
{
    // The file holds one byte and the base64 text three, so the byte count shows which source was
    // really read, independently of the source name that the reader reports.
    writeState ("warm.state", "a");
    const auto base64 = juce::MemoryBlock ("xyz", 3).toBase64Encoding();

    struct Case
    {
        juce::String spec;
        // The key whose value supplied the bytes, not merely one that is present in the spec.
        const char* source;
        // A file gives its name without the extension. Base64 takes stateName or the preset text,
        // and "base64_state" when the spec has neither.
        const char* label;
        juce::int64 bytes;
    };

    // In the first case presetPath names a file that does not exist, yet the read succeeds: once
    // statePath has won, the weaker keys are not checked. A preset text counts as a file only when
    // it leads to one, so "Bright" stays a label and the base64 text supplies the state.
    const Case cases[] = {
        { R"({"statePath": "$TEMP/warm.state", "presetPath": "$TEMP/none", "pluginStateBase64": ")" + base64 + "\"}",
          "statePath", "warm", 1 },
        // With a file named, preset is neither a file nor the label.
        { R"({"presetPath": "$TEMP/warm.state", "preset": "Label"})", "presetPath", "warm", 1 },
        { R"({"preset": "$TEMP/warm.state"})", "preset", "warm", 1 },
        { R"({"preset": "Bright", "pluginStateBase64": ")" + base64 + "\"}", "pluginStateBase64", "Bright", 3 },
        { R"({"pluginStateBase64": ")" + base64 + "\"}", "pluginStateBase64", "base64_state", 3 },
        { R"({"stateName": "Kept", "pluginStateBase64": ")" + base64 + "\"}", "pluginStateBase64", "Kept", 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.spec);
        juce::String failure;
        const auto result = readState (c.spec, failure);

        EXPECT_TRUE (result.stateRequested);
        EXPECT_TRUE (result.stateLoaded);
        EXPECT_EQ (result.stateSource, c.source);
        EXPECT_EQ (result.stateLabel, c.label);
        EXPECT_EQ (result.stateBytes, c.bytes);
        // The reported count and the size of the data are separate values, so both are compared.
        EXPECT_EQ ((juce::int64) result.stateData.getSize(), c.bytes);
    }

    juce::String failure;
    const auto fromFile = readState (R"({"statePath": "$TEMP/warm.state"})", failure);
    EXPECT_EQ (fromFile.statePath, temp.getChildFile ("warm.state").getFullPathName());
    EXPECT_EQ (fromFile.stateHash, "fnv1a64:af63dc4c8601ec8c"); // FNV-1a 64 of "a"

    // A preset that is no file, with no base64 beside it, asks for no state at all. Its text
    // survives as the label, but both flags stay false.
    const auto labelOnly = readState (R"({"preset": "Just a name"})", failure);
    EXPECT_FALSE (labelOnly.stateRequested);
    EXPECT_FALSE (labelOnly.stateLoaded);
    EXPECT_EQ (labelOnly.stateLabel, "Just a name");
}

TEST_F (JobPluginStateTest, Base64IsStandardOrTheFrameworkFormWithACountItsCharactersCanFill)
{
    // One message covers each way the text can be wrong, and the job at the end of the test must
    // repeat it word for word behind its own prefix.
    const juce::String refusal = "pluginStateBase64 is not valid base64: it takes standard base64 (RFC 4648) or the "
                                 "<byteCount>.<text> form of ORBANTIS's manifests.";

    // Every length of a group, in both forms, back to the same bytes; standard base64 also as
    // base64(1) prints it, in lines of 76 characters.
    juce::Random random (79);

    // Sizes 1 to 6 pass twice through the three possible remainders of a 3-byte group, so padding
    // of two, one and no "=" all occur. The 1000 bytes become 1336 characters, enough for 18
    // wrapped lines with 44 characters in the last.
    for (const int size : { 1, 2, 3, 4, 5, 6, 1000 })
    {
        juce::MemoryBlock bytes ((size_t) size);
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        const auto standard = juce::Base64::toBase64 (bytes.getData(), bytes.getSize());
        // Each break is added as a backslash and an "n", because the text is placed inside a JSON
        // string. The JSON parser turns the pair into a real line break; a raw one here would not
        // be valid JSON.
        juce::String wrapped;

        for (int line = 0; line < standard.length(); line += 76)
            wrapped << standard.substring (line, line + 76) << "\\n";

        for (const auto& text : { standard, wrapped, bytes.toBase64Encoding() })
        {
            SCOPED_TRACE (text.substring (0, 40));
            juce::String failure;
            const auto result = readState (R"({"pluginStateBase64": ")" + text + "\"}", failure);
            EXPECT_EQ (failure, "");
            EXPECT_EQ (result.stateData, bytes);
            EXPECT_EQ (result.stateBytes, size);
        }
    }

    // A null expectation marks the framework's form, where only the count is compared: its
    // alphabet differs from the standard one, so "abcd" does not stand for the same bytes there.
    // Three bytes are 24 bits, exactly what four characters of 6 bits hold, so "3.abcd" is the
    // largest count that fits.
    const std::pair<const char*, const char*> read[] = {
        { "QUJD", "ABC" }, { "QUI=", "AB" }, { "QQ==", "A" }, { "YWJjZA==", "abcd" }, { "3.abcd", nullptr },
        { " QUJD", "ABC" }, { "QUJD\\n", "ABC" }, { "YWJj\\r\\nZA==\\r\\n", "abcd" }, { "\\tYW Jj ZA==", "abcd" },
    };

    for (const auto& [text, expected] : read)
    {
        SCOPED_TRACE (text);
        juce::String failure;
        const auto result = readState (R"({"pluginStateBase64": ")" + juce::String (text) + "\"}", failure);
        EXPECT_EQ (failure, "");
        EXPECT_TRUE (result.stateLoaded);

        if (expected != nullptr)
            EXPECT_EQ (result.stateData, juce::MemoryBlock (expected, std::strlen (expected)));
        else
            EXPECT_EQ (result.stateBytes, 3);
    }

    // Counts beyond what the characters fill, signs and blanks; standard text cut short (line
    // breaks do not count), with padding inside it, beyond two "=" or with characters of neither
    // alphabet.
    const char* refused[] = { "-1.abc", "99999999999.x", "18446744073709551617.abc", "4.abcd", ".abcd", "+3.abcd",
                              " 3.abcd", "3 .abcd", "QUJ", "QU\\nJ", " \\r\\n", "QUJDQ", "Q===", "QU=D", "QUI=QUJD", "QUJD!",
                              "QU-D", "QU_D" };

    // "4.abcd" asks for 32 bits where four characters hold 24. 18446744073709551617 is 2^64 + 1,
    // which would wrap to 1 in 64 bits and then seem to fit its three characters, so the count has
    // to be checked for overflow as well as for size.
    for (const auto* text : refused)
    {
        SCOPED_TRACE (text);
        juce::String failure;
        const auto result = readState (R"({"pluginStateBase64": ")" + juce::String (text) + "\"}", failure);
        EXPECT_EQ (failure, refusal);
        // A refused text still counts as a request, which keeps "bad state" distinct from "no
        // state given".
        EXPECT_TRUE (result.stateRequested);
        EXPECT_FALSE (result.stateLoaded);
    }

    runJob (R"({"generateSignal": {}, "pluginA": {"path": "$EGAMP", "pluginStateBase64": "-1.abc"}})");
    EXPECT_EQ (error(), "Load pluginA state failed: " + refusal);
}

TEST_F (JobPluginStateTest, MissingUnreadableAndForeignPresetFilesAreRefused)
{
    // The first preset lies in a neutral folder and the second below the vendor's folders, so the
    // cases can separate recognition by the plug-in's name from recognition by the file's path.
    writeState ("presets/Pad.preset", "x");
    writeState ("Lunacy Audio/BEAM/Lead.nodepreset", "x");
    temp.getChildFile ("a folder").createDirectory();

    // A relative path that is not found appears in the message as it was written. BEAM is
    // recognised from the name, where "Beam" inside a longer name in other capitals is enough,
    // from the plugin text, or from the folders of the file.
    const std::pair<juce::String, juce::String> cases[] = {
        { R"({"statePath": "$TEMP/none.state"})", "State/preset file not found: " + temp.getChildFile ("none.state").getFullPathName() },
        { R"({"statePath": "$TEMP/a folder"})", "State/preset file is not a regular file: " + temp.getChildFile ("a folder").getFullPathName() },
        { R"({"statePath": "relative/none.state"})", "State/preset file not found: relative/none.state" },
        { R"({"name": "My Beam Synth", "statePath": "$TEMP/presets/Pad.preset"})",
          "BEAM .preset/.nodepreset files are not native plugin state. Load the preset in BEAM, capture/export "
          "pluginStateBase64 or a ORBANTIS state file, then use that state for Job Runner." },
        { R"({"plugin": "Lunacy Audio", "presetPath": "$TEMP/presets/Pad.preset"})",
          "BEAM .preset/.nodepreset files are not native plugin state. Load the preset in BEAM, capture/export "
          "pluginStateBase64 or a ORBANTIS state file, then use that state for Job Runner." },
        { R"({"statePath": "$TEMP/Lunacy Audio/BEAM/Lead.nodepreset"})",
          "BEAM .preset/.nodepreset files are not native plugin state. Load the preset in BEAM, capture/export "
          "pluginStateBase64 or a ORBANTIS state file, then use that state for Job Runner." },
    };

    for (const auto& [spec, expected] : cases)
    {
        SCOPED_TRACE (spec);
        juce::String failure;
        readState (spec, failure);
        EXPECT_EQ (failure, expected);
    }

    // The same preset file for any other plug-in is plain state.
    juce::String failure;
    // The extension alone must not cause a refusal; it takes a sign of BEAM in the entry or in the
    // path.
    EXPECT_TRUE (readState (R"({"name": "Other", "statePath": "$TEMP/presets/Pad.preset"})", failure).stateLoaded);
}

TEST_F (JobPluginStateTest, AnEmptyStateFileHasTheOffsetBasisAsIdentityAndIsNotApplied)
{
    // With no bytes to fold in, the FNV-1a hash keeps its starting value, which is the identity
    // expected below.
    writeState ("empty.state", "");
    juce::String failure;
    const auto result = readState (R"({"statePath": "$TEMP/empty.state"})", failure);
    EXPECT_TRUE (result.stateLoaded);
    EXPECT_EQ (result.stateBytes, 0);
    EXPECT_EQ (result.stateHash, "fnv1a64:cbf29ce484222325");

    // Reading accepts the empty file, so the job gets past loading and fails one step later, with
    // "Apply" in the prefix instead of "Load".
    auto& job = runJob (R"({"generateSignal": {}, "pluginA": {"path": "$EGAMP", "statePath": "$TEMP/empty.state"}})");
    EXPECT_EQ (error(), "Apply pluginA state failed: Plugin state is empty.");
    // What the failed preparation leaves: the reset record with the loaded plug-in only.
    EXPECT_EQ (job.renderInfoA.description.name, "Simple Amplifier");
    EXPECT_FALSE (job.renderInfoA.stateLoaded);
}

TEST_F (JobPluginStateTest, AStateFromTheJobReachesTheRenderAndIsRecorded)
{
    // A state captured from the fixture with its gain at 0.5.
    const auto gain = (float) audio_doctor::tracedEffectParameters[0].maximum;
    // Declared outside the block because the captured bytes must outlast the first job and feed
    // both runs below.
    juce::MemoryBlock state;
    {
        auto& job = runJob (R"({"generateSignal": {"type": "sine", "seconds": 0.2}, "render": {"tailSeconds": 0},
                                "pluginA": {"path": "$FIXTURE", "params": [{"index": 0, "value": 0.125}]}})");
        // Without a completed render there may be no captured state, so the test stops here
        // instead of failing later for a misleading reason.
        ASSERT_TRUE (reachedOutputs()) << error();
        state = job.pluginA.savedState;
        ASSERT_FALSE (state.isEmpty());
    }

    // In the form of this program's manifests and in standard base64 alike.
    for (const auto& base64 : { state.toBase64Encoding(), juce::Base64::toBase64 (state.getData(), state.getSize()) })
    {
        SCOPED_TRACE (base64);
        // This job sets no params, so the gain measured below has to come from the state. No tail
        // is asked for, since silence after the sine would lower the wet RMS and shift the ratio.
        auto& job = runJob (R"({"generateSignal": {"type": "sine", "seconds": 0.2}, "render": {"tailSeconds": 0},
                                "pluginA": {"path": "$FIXTURE", "pluginStateBase64": ")" + base64 + R"("}})");
        ASSERT_TRUE (reachedOutputs()) << error();

        const auto& info = job.renderInfoA;
        EXPECT_TRUE (info.stateLoaded);
        EXPECT_EQ (info.stateSource, "pluginStateBase64");
        EXPECT_EQ (info.stateLabel, "base64_state");
        EXPECT_EQ (info.stateBytes, (juce::int64) state.getSize());
        EXPECT_TRUE (info.stateHash.startsWith ("fnv1a64:"));
        EXPECT_TRUE (info.statePath.isEmpty());

        ASSERT_NE (job.wetA, nullptr);
        // The captured value 0.125 is a share of the parameter's maximum, so the wet level over
        // the level of the render's own input must be 0.125 times that maximum.
        EXPECT_NEAR (rmsOf (job.wetA->buffer) / rmsOf (job.renderReferenceA->buffer), 0.125 * gain, 1.0e-3);
    }
}
} // namespace
} // namespace orbantis::test
