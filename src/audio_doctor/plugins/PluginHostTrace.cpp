// Render-instance trace snapshots and the MD5 digests shared with the job's trace.
#include "audio_doctor/plugins/AudioDoctorPluginHost.h"

#include <juce_cryptography/juce_cryptography.h>

namespace orbantis::audio_doctor
{
namespace
{
// The limit is exclusive: 4294967295 bytes pass, 4294967296 do not. The operand is 64 bits wide
// before the shift, since shifting a 32-bit one by 32 is undefined.
constexpr std::uint64_t kMd5BlockLimitBytes = std::uint64_t { 1 } << 32;
constexpr int kMd5Bytes = 16;
} // namespace

// Without an observer nothing is gathered and the call succeeds, so callers need not test for one.
// Otherwise the snapshot reaches the callback only once the plug-in's complete state has been read
// and hashed; an earlier failure returns false with the reason in error.
bool PluginHost::emitRenderInstanceTraceSnapshot (juce::AudioPluginInstance& instance,
                                                  const RenderInstanceTraceObserver* observer, const juce::String& stage,
                                                  double sampleRate, int blockSize, bool nonRealtime, bool applyAttempted,
                                                  bool applySucceeded, juce::String& error, bool replayRequested,
                                                  bool replaySucceeded,
                                                  const std::vector<PluginParameterReplayRecord>* records)
{
    if (observer == nullptr)
        return true;

    if (! observer->callback)
    {
        error = "Render-instance trace observer has no callback.";
        return false;
    }

    RenderInstanceTraceSnapshot snapshot;
    snapshot.stage = stage;
    snapshot.instanceTraceId = observer->instanceTraceId;
    snapshot.hostPath = observer->hostPath;
    snapshot.sampleRate = sampleRate;
    snapshot.blockSize = blockSize;
    snapshot.nonRealtime = nonRealtime;
    snapshot.parameters = listParametersForInstance (instance);
    snapshot.applyAttempted = applyAttempted;
    snapshot.applySucceeded = applySucceeded;
    snapshot.parameterReplayRequested = replayRequested;
    snapshot.parameterReplaySucceeded = replaySucceeded;

    // Null records leave the snapshot's list empty, whatever the replay flags say.
    if (records != nullptr)
        snapshot.parameterReplayRecords = *records;

    // This call returns no status, so an empty block is the only sign here that the plug-in gave
    // no state.
    instance.getStateInformation (snapshot.completeState);

    if (snapshot.completeState.isEmpty())
    {
        error = "Plugin returned empty complete state.";
        return false;
    }

    // Success also clears error, so the callback starts with an empty message.
    if (! computeMemoryBlockMd5 (snapshot.completeState, snapshot.completeStateMd5, error))
        return false;

    // The callback has the last word: its result becomes this method's, and it can set the error
    // text. The snapshot is a local and ends with this call.
    return observer->callback (snapshot, error);
}

// Writes md5 only after every check has passed; on failure the caller's old md5 text stays, so the
// return value must be tested. Success clears any earlier error.
bool PluginHost::computeMemoryBlockMd5 (const juce::MemoryBlock& block, juce::String& md5, juce::String& error)
{
    // MD5 is defined for empty input, but such a digest would look like that of real data, so it
    // is refused.
    if (block.isEmpty())
    {
        error = "Cannot hash an empty data block.";
        return false;
    }

    if ((std::uint64_t) block.getSize() >= kMd5BlockLimitBytes)
    {
        error = "Data block is too large for the registered MD5 provider.";
        return false;
    }

    const juce::MD5 digest (block.getData(), block.getSize());

    if (digest.getRawChecksumData().getSize() != (size_t) kMd5Bytes)
    {
        error = "MD5 calculation failed.";
        return false;
    }

    const auto text = digest.toHexString().toLowerCase();

    if (text.length() != 2 * kMd5Bytes || ! text.containsOnly ("0123456789abcdef"))
    {
        error = "MD5 is not 32 lowercase hex characters.";
        return false;
    }

    md5 = text;
    error.clear();
    return true;
}

// Reads the whole file into memory before hashing, so the block size limit is tested only after
// the load. An empty file loads but then fails as an empty data block.
bool PluginHost::computeFileMd5 (const juce::File& file, juce::String& md5, juce::String& error)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
    {
        error = "File does not exist: " + file.getFullPathName();
        return false;
    }

    juce::MemoryBlock contents;

    if (! file.loadFileAsData (contents))
    {
        error = "Could not read file for MD5: " + file.getFullPathName();
        return false;
    }

    return computeMemoryBlockMd5 (contents, md5, error);
}
} // namespace orbantis::audio_doctor
