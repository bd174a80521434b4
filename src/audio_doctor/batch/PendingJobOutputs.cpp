// NOT BUILT YET: the outputs phase (writeOutputs): figures, thesis figures, data files,
// derived audio (captured output buses, the preview-solo mix), the appendix table, the
// manifest, the summary and their response keys. Until it is, a job that reaches it ends
// with status "error" and the text below, which it also notes on standard error.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include <cstdio>

namespace orbantis::audio_doctor
{
bool JobRunner::writeOutputs()
{
    const juce::String notAvailable (
        "Audio Doctor job outputs (figures, data files, manifest) are not available in this build.");
    setError (notAvailable);
    std::fprintf (stderr, "JobRunner: %s\n", notAvailable.toRawUTF8());
    std::fflush (stderr);
    return false;
}
} // namespace orbantis::audio_doctor
