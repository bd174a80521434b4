// Reading job documents that are large or hostile through parseBoundedJson: its work must stay
// in proportion to the text. A 16 MB job file of one object with 200 000 members (refused by
// the member bound) and the largest objects the bounds admit, beside an honest job of a few
// hundred members.
#include "audio_doctor/engine/BoundedJson.h"

#include <benchmark/benchmark.h>

namespace
{
juce::String objectWithMembers (int count, int nameOffset = 0)
{
    juce::MemoryOutputStream text;
    text << "{";

    for (int i = 0; i < count; ++i)
        text << (i > 0 ? ",\"k" : "\"k") << (i + nameOffset) << "\":" << i;

    text << "}";
    return text.toString();
}

void parseDocument (benchmark::State& state, const juce::String& text)
{
    for (auto _ : state)
    {
        auto document = orbantis::audio_doctor::parseBoundedJson (text);
        benchmark::DoNotOptimize (document);
    }

    state.counters["MB/s"] = benchmark::Counter (static_cast<double> (state.iterations()) * text.getNumBytesAsUTF8() / 1.0e6,
                                                 benchmark::Counter::kIsRate);
}

void honestJob (benchmark::State& state)
{
    parseDocument (state, objectWithMembers (300));
}

void oneObjectOf200000Members (benchmark::State& state)
{
    parseDocument (state, objectWithMembers (200000));
}

// As many objects of the largest admitted size as a 16 MB file holds, their names from the
// whole admitted pool: the worst the bounds let through.
void largestAdmittedObjects (benchmark::State& state)
{
    using namespace orbantis::audio_doctor;
    juce::StringArray objects;
    int bytes = 0;

    for (int i = 0; bytes < (16 << 20); ++i)
    {
        objects.add (objectWithMembers (kMaxJsonMembersPerObject, (i * kMaxJsonMembersPerObject) % (kMaxJsonDistinctNames - kMaxJsonMembersPerObject)));
        bytes += (int) objects[objects.size() - 1].getNumBytesAsUTF8();
    }

    parseDocument (state, "[" + objects.joinIntoString (",") + "]");
}
} // namespace

BENCHMARK (honestJob)->Unit (benchmark::kMillisecond);
BENCHMARK (oneObjectOf200000Members)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (largestAdmittedObjects)->Unit (benchmark::kMillisecond)->Iterations (1);
