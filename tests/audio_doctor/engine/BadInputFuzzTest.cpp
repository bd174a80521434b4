// A seeded mutation loop over the job parser and the WAV reader: documents and files bent
// at random from honest seeds must give an answer, never a crash, a hang or a huge allocation,
// and every text of a document made into a file name must be valid UTF-8.
// The run lasts ORBANTIS_FUZZ_SECONDS (60 unless set) from the seed ORBANTIS_FUZZ_SEED (1
// unless set); the first failing input is kept in the working folder as fuzz-failure.bin.
#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_doctor/engine/BoundedJson.h"
#include "audio_doctor/engine/OutputText.h"
#include "audio_doctor/engine/TestSignals.h"
#include "support/StrictUtf8.h"
#include "support/TemporaryFolder.h"
#include "support/WavBytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define ORBANTIS_FUZZ_UNDER_SANITIZER 1
#else
 #define ORBANTIS_FUZZ_UNDER_SANITIZER 0
#endif

namespace orbantis::audio_doctor
{
namespace
{
constexpr rlim_t kAllocationHeadroomBytes = rlim_t { 1 } << 30;

int environmentInt (const char* name, int fallback)
{
    const auto text = juce::SystemStats::getEnvironmentVariable (name, {});
    return text.containsOnly ("0123456789") && text.isNotEmpty() ? text.getIntValue() : fallback;
}

// Any allocation that would take the process more than 1 GB past where it stands fails, so a
// reader that allocates what a header claims shows up as a failure, not as a slow machine.
// Sanitizers reserve far more address space than they use: they check allocations themselves.
class AllocationBound
{
public:
    AllocationBound()
    {
        if (ORBANTIS_FUZZ_UNDER_SANITIZER)
            return;

        ::getrlimit (RLIMIT_AS, &previous);
        auto limited = previous;
        limited.rlim_cur = currentBytes() + kAllocationHeadroomBytes;
        active = ::setrlimit (RLIMIT_AS, &limited) == 0;
    }

    ~AllocationBound()
    {
        if (active)
            ::setrlimit (RLIMIT_AS, &previous);
    }

private:
    static rlim_t currentBytes()
    {
        std::ifstream status ("/proc/self/status");
        std::string line;

        while (std::getline (status, line))
            if (line.rfind ("VmSize:", 0) == 0)
                return static_cast<rlim_t> (std::stoull (line.substr (7))) * 1024u;

        return 0;
    }

    rlimit previous {};
    bool active = false;
};

juce::MemoryBlock textBytes (const char* text)
{
    return juce::MemoryBlock (text, std::strlen (text));
}

std::vector<juce::MemoryBlock> jobSeeds()
{
    return {
        textBytes (R"({"schemaVersion": 2, "sessionId": "take 1", "sources": {"dryA": {"path": "dry.wav",
                     "selection": {"startSeconds": 0.5, "endSeconds": 2}}, "dryB": {"generateSignal": {"type": "sweep"}}},
                     "pluginChainA": [{"path": "/usr/lib/lv2/eg-amp.lv2", "params": [{"index": 0, "value": 0.5}]}],
                     "views": ["spectrum", "dodecahedron_crystal"], "export": {"outDir": "out", "width": 640}})"),
        textBytes (R"({"generateSignal": {"type": "noise", "seconds": 1.5e0, "amplitudeDb": -6},
                     "thesisFigures": [{"template": "spatial_heatmap", "cameras": ["front_high"], "cameraYaw": -0.68}],
                     "pluginA": {"path": "x.vst3", "statePath": "s.state", "hostEditorActivation": {"visible": true}},
                     "render": {"tailSeconds": 0, "routing": [[0, 1], [1, 0]]}, "previewSolo": {"dryA": true}})"),
        textBytes (R"([1, -2.5e-3, "\u00e9\n", true, false, null, {"a": {"b": [[], {}]}}])"),
        textBytes (R"({"sessionId": "take\ud83c\udfb5\ud800", "views": ["spectrumm", "group-delay"], "schemaVersion": 18446744073709551616,
                     "thesisFigures": [{"template": "nonsense\udfff", "title": "\ud800x", "cameras": ["a", "b"], "windows": [1, 2]}],
                     "generateSignal": {"seed": -9223372036854775809, "channels": 9223372036854775808}})"),
    };
}

std::vector<juce::MemoryBlock> wavSeeds()
{
    test::TemporaryFolder folder;
    const auto file = folder.getChildFile ("seed.wav");
    juce::String error;
    writeAudioFile (file, test::makeNoise (2, 2000, 0.5f, 3), 48000.0, error);
    juce::MemoryBlock written;
    file.loadFileAsData (written);

    return {
        written,
        test::WavBytes().chunk ("bext", juce::MemoryBlock (602, true)).chunk ("LIST", juce::MemoryBlock ("adtlltxt\x18\x00\x00\x00", 12)).silence (300).bytes(),
        test::WavBytes (44100, 2).chunk ("smpl", juce::MemoryBlock (60, true)).chunk ("cue ", juce::MemoryBlock (28, true)).silence (200).bytes(),
    };
}

// One random change: flip bits, set bytes to edge values, cut, duplicate or splice ranges,
// and, for text, insert JSON punctuation.
void mutate (juce::MemoryBlock& data, juce::Random& random, bool isText, const std::vector<juce::MemoryBlock>& seeds)
{
    static const char* const tokens[] = { "[", "{", "]", "}", "\"", ",", ":", "1e999", "-1e39", "\\u", "\\", "null",
                                          "[[[[[[[[", "{\"k\":{\"k\":", "'", "\x80", "\xff", "\\ud800", "\\udfff",
                                          "\\ud83c\\udfb5", "\xed\xa0\x80", "18446744073709551616", "-99999999999999999999" };
    static const unsigned char edgeBytes[] = { 0x00, 0xff, 0x7f, 0x80, 0x01, 0xfe };

    const auto size = (int) data.getSize();
    const auto at = size > 0 ? random.nextInt (size) : 0;

    switch (random.nextInt (isText ? 7 : 6))
    {
        case 0:
            if (size > 0)
                static_cast<unsigned char*> (data.getData())[at] ^= (unsigned char) (1 << random.nextInt (8));
            break;
        case 1:
            if (size > 0)
                static_cast<unsigned char*> (data.getData())[at] = edgeBytes[random.nextInt ((int) std::size (edgeBytes))];
            break;
        case 2:
            if (size > 4)
            {
                // A 32-bit field set to an edge value: chunk sizes, rates, counts.
                const juce::uint32 values[] = { 0, 1, 0x7fffffff, 0x80000000, 0xffffffff, 0xfffffff0, (juce::uint32) random.nextInt() };
                const auto value = values[random.nextInt ((int) std::size (values))];
                std::memcpy (static_cast<char*> (data.getData()) + juce::jmin (at, size - 4), &value, 4);
            }
            break;
        case 3:
            if (size > 0)
                data.removeSection ((size_t) at, (size_t) random.nextInt (juce::jmin (64, size - at) + 1));
            break;
        case 4:
            if (size > 0 && size < (1 << 20))
            {
                const auto length = random.nextInt (juce::jmin (256, size - at) + 1);
                juce::MemoryBlock copy (static_cast<const char*> (data.getData()) + at, (size_t) length);
                data.insert (copy.getData(), copy.getSize(), (size_t) random.nextInt (size + 1));
            }
            break;
        case 5:
        {
            const auto& other = seeds[(size_t) random.nextInt ((int) seeds.size())];

            if (other.getSize() > 0)
            {
                const auto from = random.nextInt ((int) other.getSize());
                const auto length = random.nextInt (juce::jmin (512, (int) other.getSize() - from) + 1);
                data.insert (static_cast<const char*> (other.getData()) + from, (size_t) length, (size_t) at);
            }
            break;
        }
        default:
        {
            const auto* token = tokens[random.nextInt ((int) std::size (tokens))];
            const auto repeats = random.nextInt (4) == 0 ? 1 + random.nextInt (200) : 1;

            for (int i = 0; i < repeats; ++i)
                data.insert (token, std::strlen (token), (size_t) at);
            break;
        }
    }
}

// Calls visit with every text of the value: strings and member names, at any depth.
void forEachText (const juce::var& value, const std::function<void (const juce::String&)>& visit)
{
    if (value.isString())
        visit (value.toString());

    if (const auto* array = value.getArray())
        for (const auto& element : *array)
            forEachText (element, visit);

    if (auto* object = value.getDynamicObject())
    {
        for (const auto& member : object->getProperties())
        {
            visit (member.name.toString());
            forEachText (member.value, visit);
        }
    }
}

TEST (BadInputFuzz, JobParserAndWavReaderSurviveSeededMutations)
{
    const auto seconds = environmentInt ("ORBANTIS_FUZZ_SECONDS", 60);
    const auto seed = environmentInt ("ORBANTIS_FUZZ_SEED", 1);
    std::printf ("fuzzing for %d s from seed %d\n", seconds, seed);

    test::TemporaryFolder folder;
    const auto jobs = jobSeeds();
    const auto wavs = wavSeeds();
    const auto wavFile = folder.getChildFile ("input.wav");
    const auto failureFile = juce::File::getCurrentWorkingDirectory().getChildFile ("fuzz-failure.bin");
    juce::Random random (seed);
    const AllocationBound bound;

    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    int jobRuns = 0, wavRuns = 0, decoded = 0;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        const bool asJob = random.nextBool();
        const auto& seeds = asJob ? jobs : wavs;
        auto input = seeds[(size_t) random.nextInt ((int) seeds.size())];

        for (int n = 1 + random.nextInt (8); --n >= 0;)
            mutate (input, random, asJob, seeds);

        // Kept before it runs: a crash leaves it behind for the next run to replay.
        failureFile.replaceWithData (input.getData(), input.getSize());

        if (asJob)
        {
            const auto document = parseBoundedJson (juce::String::createStringFromData (input.getData(), (int) input.getSize()));

            if (document.isObject())
                juce::JSON::toString (document, true);

            // Any text of the job may end up in a file name.
            forEachText (document, [] (const juce::String& text)
                         {
                             const auto token = makeFileNameToken (text, 160);
                             EXPECT_TRUE (test::isStrictUtf8 (token)) << token;
                         });

            ++jobRuns;
        }
        else
        {
            wavFile.replaceWithData (input.getData(), input.getSize());
            Asset asset;
            juce::String error;
            decoded += readAudioFile (wavFile, asset, error) ? 1 : 0;
            EXPECT_TRUE (asset.buffer.getNumSamples() > 0 || error.isNotEmpty());
            ++wavRuns;
        }
    }

    failureFile.deleteFile();
    std::printf ("%d job documents, %d WAV files (%d decoded)\n", jobRuns, wavRuns, decoded);
    EXPECT_GT (jobRuns, 0);
    EXPECT_GT (wavRuns, 0);
}
} // namespace
} // namespace orbantis::audio_doctor
