/*
 * Renders one plug-in offline in a child process and holds both sides of that exchange, with a
 * fallback to the calling process while no child program is set. renderInChild writes the request
 * into a new folder, starts the child on that folder and polls until the child exits or has to be
 * ended. runChildIfRequested, in the child, reads the request, renders on a worker while its own
 * thread dispatches messages, and renames a finished file into place. The appearance of that
 * result file tells the supervisor that the render is over. The write and read functions must
 * therefore agree field by field.
 */
#include "audio_doctor/plugins/SupervisedRender.h"

#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/plugins/AudioDoctorPluginHost.h"
#include "platform/IsolatedChildProcess.h"
#include "platform/StaleProcessFolders.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace orbantis::audio_doctor
{
namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kPollMilliseconds = SupervisedRender::pollMilliseconds;
constexpr std::int64_t kBytesPerMegabyte = SupervisedRender::bytesPerMegabyte;
constexpr int kReleaseMilliseconds = SupervisedRender::releaseMilliseconds;
constexpr int kKilledChildWaitMilliseconds = SupervisedRender::killedChildWaitMilliseconds;

// Both sides build their paths from these names, since the command line passes the folder alone.
constexpr const char* kRequestFileName = "request.bin";
constexpr const char* kResultFileName = "result.bin";
constexpr const char* kPartialResultFileName = "result.partial";
constexpr const char* kTemporaryFilesName = "tmp";
// Both files begin with it, so that nothing else is taken for one.
constexpr int kFormatMark = 0x4f524452; // "ORDR"

// Ends each status given after the child was started; failures before that point go without it.
constexpr const char* kUnchanged = "; the project is unchanged.";

// A function-local static is built on first use, so the order of static initialisation does not
// matter. An empty File means that no child program is set. Assignments take no lock, so the
// program is to be set before other threads render.
juce::File& childExecutable()
{
    static juce::File program;
    return program;
}

//==============================================================================
// The audio travels as the samples' own bytes, so the child renders what the workbench holds
// and the workbench gets exactly what the child rendered.
void writeAudio (juce::OutputStream& out, const juce::AudioBuffer<float>& buffer)
{
    // Two counts, then one channel after the other: 2 channels of 480000 samples take 8 + 2 *
    // 480000 * 4 = 3840008 bytes.
    out.writeInt (buffer.getNumChannels());
    out.writeInt (buffer.getNumSamples());

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        out.write (buffer.getReadPointer (channel), sizeof (float) * (size_t) buffer.getNumSamples());
}

// Zero channels or samples give an empty buffer and still succeed, so a result that carries only
// an error can be read back.
bool readAudio (juce::InputStream& in, juce::AudioBuffer<float>& buffer)
{
    const auto channels = in.readInt();
    const auto samples = in.readInt();

    if (channels < 0 || samples < 0
        || (std::int64_t) channels * samples * (std::int64_t) sizeof (float) > in.getNumBytesRemaining())
        return false;

    buffer.setSize (channels, samples);

    for (int channel = 0; channel < channels; ++channel)
    {
        const auto bytes = (int) sizeof (float) * samples;

        if (in.read (buffer.getWritePointer (channel), bytes) != bytes)
            return false;
    }

    return true;
}

// The length goes first, so an empty block is just a zero and the fields behind it stay in place.
void writeBlock (juce::OutputStream& out, const juce::MemoryBlock& block)
{
    out.writeInt64 ((juce::int64) block.getSize());
    out.write (block.getData(), block.getSize());
}

bool readBlock (juce::InputStream& in, juce::MemoryBlock& block)
{
    const auto size = in.readInt64();

    if (size < 0 || size > in.getNumBytesRemaining())
        return false;

    block.setSize ((size_t) size);
    return in.read (block.getData(), (int) size) == (int) size;
}

bool writeFile (const juce::File& file, const juce::MemoryOutputStream& content)
{
    return file.replaceWithData (content.getData(), content.getDataSize());
}

//==============================================================================
// What the child needs: the plug-in, its state, the tail and the dry audio with the rate and
// reference length the render reads.
struct ChildRequest
{
    juce::PluginDescription description;
    juce::String bundlePath;
    // Tells a missing state from an empty one. Both travel as a block of length zero, but only the
    // missing one reaches the render as a null pointer.
    bool hasState = false;
    juce::MemoryBlock state;
    double tailSeconds = 0.0;
    Asset dry;
};

bool writeRequest (const juce::File& file, const SupervisedRender::Request& request)
{
    // The order must match readRequest, because the fields carry no names. Slot, limits and cancel
    // flag are left out: only the supervisor uses them.
    juce::MemoryOutputStream out;
    out.writeInt (kFormatMark);
    out.writeString (request.description.createXml()->toString());
    out.writeString (request.bundlePath);
    out.writeBool (request.state != nullptr);
    writeBlock (out, request.state != nullptr ? *request.state : juce::MemoryBlock());
    out.writeDouble (request.tailSeconds);
    out.writeDouble (request.dry->sampleRate);
    out.writeInt64 (request.dry->renderReferenceLength);
    writeAudio (out, request.dry->buffer);
    return writeFile (file, out);
}

// The file's bytes, when it is one of ours; the stream then starts after the mark.
bool loadMarkedFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    // The size is checked before the mark is read, so a file shorter than four bytes is refused
    // like a missing one.
    return file.loadFileAsData (bytes) && bytes.getSize() >= sizeof (int)
        && juce::MemoryInputStream (bytes, false).readInt() == kFormatMark;
}

bool readRequest (const juce::File& file, ChildRequest& request)
{
    juce::MemoryBlock bytes;

    if (! loadMarkedFile (file, bytes))
        return false;

    juce::MemoryInputStream in (bytes, false);
    in.setPosition (sizeof (int));

    const auto description = juce::parseXML (in.readString());
    request.bundlePath = in.readString();
    request.hasState = in.readBool();

    // The state block comes after the path and the flag in the stream, and reading it moves the
    // stream on to the tail, so this call cannot be moved behind the reads below.
    if (description == nullptr || ! request.description.loadFromXml (*description) || ! readBlock (in, request.state))
        return false;

    request.tailSeconds = in.readDouble();
    request.dry.sampleRate = in.readDouble();
    request.dry.renderReferenceLength = in.readInt64();
    return readAudio (in, request.dry.buffer);
}

bool writeResult (const juce::File& file, const OfflineRenderResult& result)
{
    // Of the wet asset only the audio travels; readResult builds the rest of it again from the
    // request's dry asset. The field order must match there.
    juce::MemoryOutputStream out;
    out.writeInt (kFormatMark);
    out.writeString (result.error);
    out.writeInt (result.latencySamples);
    out.writeDouble (result.tailSeconds);
    out.writeBool (result.dualMono);
    out.writeBool (result.latencyCompensated);
    out.writeInt (result.latencyCompensationSamples);
    out.writeString (result.timeOrigin);
    writeAudio (out, result.asset.buffer);
    return writeFile (file, out);
}

// The child's result, with the wet made and analysed as the in-process render makes it.
bool readResult (const juce::File& file, const SupervisedRender::Request& request, OfflineRenderResult& result)
{
    juce::MemoryBlock bytes;

    if (! loadMarkedFile (file, bytes))
        return false;

    juce::MemoryInputStream in (bytes, false);
    in.setPosition (sizeof (int));
    result.error = in.readString();
    result.latencySamples = in.readInt();
    result.tailSeconds = in.readDouble();
    result.dualMono = in.readBool();
    result.latencyCompensated = in.readBool();
    result.latencyCompensationSamples = in.readInt();
    result.timeOrigin = in.readString();
    juce::AudioBuffer<float> wet;

    if (! readAudio (in, wet))
        return false;

    // An error from the child has no audio worth analysing, so the asset is left alone. The
    // function still returns true then: true means that the file was readable, not that the render
    // succeeded.
    if (result.error.isEmpty())
    {
        result.description = request.description;
        PluginHost::makeWetAsset (*request.dry, request.description.name, std::move (wet), result.asset);
        refreshAnalysis (result.asset);
    }

    return true;
}

//==============================================================================
juce::String pluginInSlot (const SupervisedRender::Request& request)
{
    // Gives "Gain in slot A", plain "Gain" without a slot, or "The plug-in" when the description
    // has no name.
    const auto name = request.description.name.isNotEmpty() ? request.description.name : juce::String ("The plug-in");
    return request.slot.isNotEmpty() ? name + " in slot " + request.slot : name;
}

juce::String describeEnd (const SupervisedRender::Request& request, int signal, int exitCode)
{
    // Signal 0 means that the child exited by itself, so its exit code is reported instead.
    if (signal != 0)
        return pluginInSlot (request) + " crashed while rendering (signal " + juce::String (signal) + ")" + kUnchanged;

    return pluginInSlot (request) + " ended while rendering (exit code " + juce::String (exitCode) + ")" + kUnchanged;
}

double limitSecondsFor (const SupervisedRender::Request& request)
{
    const auto& limits = request.limits;
    // With the default limits, 480000 samples at 48000 Hz and a tail of 2 s make 12 s of audio, so
    // the limit is 60 + 60 + 4 * 12 = 168 s. A negative tail counts as none. The sample rate must
    // be above zero, which renderInChild checks first.
    const auto audioSeconds = (double) request.dry->buffer.getNumSamples() / request.dry->sampleRate
                            + juce::jmax (0.0, request.tailSeconds);
    // Rounded up to whole seconds, so the status can print the limit as an integer without
    // changing it.
    return std::ceil (limits.loadingSeconds + limits.renderingSeconds + limits.renderingSecondsPerAudioSecond * audioSeconds);
}

SupervisedRender::Result failure (const juce::String& error, bool childEnded)
{
    SupervisedRender::Result result;
    result.render.error = error;
    result.childEnded = childEnded;
    return result;
}

bool cancelled (const SupervisedRender::Request& request)
{
    // A null flag means that the caller cannot cancel.
    return request.cancelRequested != nullptr && request.cancelRequested->load (std::memory_order_acquire);
}

// The render's folder: the request, the result, and the child's temporary files (its TMPDIR).
struct RenderFolder
{
    RenderFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile (platform::makeProcessFolderName (SupervisedRender::kFolderPrefix)))
    {
        // On failure the member becomes an empty File. renderInChild takes that as the sign not to
        // start, and the destructor then has nothing to delete.
        if (! folder.createDirectory() || ! folder.getChildFile (kTemporaryFilesName).createDirectory())
            folder = juce::File();
    }

    ~RenderFolder()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (RenderFolder)
};
} // namespace

//==============================================================================
void SupervisedRender::setChildExecutable (const juce::File& program)
{
    childExecutable() = program;
}

bool SupervisedRender::hasChildExecutable()
{
    return childExecutable() != juce::File();
}

SupervisedRender::Result SupervisedRender::render (const Request& request)
{
    if (hasChildExecutable())
        return renderInChild (request);

    Result result;
    // The limits are not applied on this path, and the cancel flag goes to the render itself
    // instead of being polled here. childEnded stays false.
    result.render = PluginHost::renderOfflineWithMessageThreadPreparedDescription (
        request.description, *request.dry, request.state, request.tailSeconds, request.cancelRequested);
    return result;
}

SupervisedRender::Result SupervisedRender::renderInChild (const Request& request)
{
    jassert (request.dry != nullptr);

    // Refused before a folder or a process exists; the rate check also keeps limitSecondsFor from
    // dividing by zero.
    if (request.dry->buffer.getNumSamples() < 1 || request.dry->sampleRate <= 0.0)
        return failure ("No dry audio to render.", false);

    // Declared before the child, so it is destroyed after it: the folder goes only once the
    // process object is gone.
    const RenderFolder render;
    const auto requestFile = render.folder.getChildFile (kRequestFileName);
    const auto resultFile = render.folder.getChildFile (kResultFileName);
    platform::IsolatedChildProcess child;
    juce::String error;

    // The order matters: the request must be completely written before the child starts, because
    // the child reads it straight away. If a step before the start fails, error stays empty and
    // the message ends with a full stop.
    if (! hasChildExecutable() || render.folder == juce::File() || ! writeRequest (requestFile, request)
        || ! child.start ({ childExecutable().getFullPathName(), childSwitch, render.folder.getFullPathName() }, error,
                          true))
    {
        return failure ("The render process could not be started"
                            + (error.isNotEmpty() ? ": " + error : juce::String (".")),
                        false);
    }

    // A steady clock, so changes to the system time neither shorten nor stretch the limit.
    const auto start = Clock::now();
    const auto limitSeconds = limitSecondsFor (request);
    // Worked out in 64 bits: 4096 MB is 4294967296 bytes, more than a 32-bit integer holds.
    const auto memoryLimit = (std::int64_t) request.limits.memoryMegabytes * kBytesPerMegabyte;
    // Empty until the result file is first seen, then the end of the time allowed for the release.
    std::optional<Clock::time_point> releaseEnd;
    juce::String ending; // why the child was ended, when it was

    while (child.isRunning())
    {
        // Checked first and also during the release. A cancel sets ending, so a result that is
        // already there is dropped.
        if (cancelled (request))
        {
            ending = juce::String ("Render cancelled") + kUnchanged;
            break;
        }

        if (resultFile.existsAsFile())
        {
            // The render is done; only its release is left.
            if (! releaseEnd.has_value())
                releaseEnd = Clock::now() + std::chrono::milliseconds (kReleaseMilliseconds);

            // Leaves ending empty on purpose: the child is killed below, but its result is still
            // taken.
            if (Clock::now() >= *releaseEnd)
                break;
        }
        else
        {
            // The time and memory limits apply only while there is no result; a slow release is
            // bounded by releaseEnd instead.
            if (std::chrono::duration<double> (Clock::now() - start).count() >= limitSeconds)
            {
                ending = pluginInSlot (request) + " did not finish rendering within "
                       + juce::String ((juce::int64) limitSeconds) + " s" + kUnchanged;
                break;
            }

            // When no memory figure is available the check is skipped for this round rather than
            // counted as a breach.
            if (const auto memory = child.getMemoryBytes(); memory.has_value() && *memory > memoryLimit)
            {
                ending = pluginInSlot (request) + " used more than " + juce::String (request.limits.memoryMegabytes)
                       + " MB of memory while rendering" + kUnchanged;
                break;
            }
        }

        juce::Thread::sleep (kPollMilliseconds);
    }

    // Still running here means that the loop was left by a break. The child is killed and waited
    // for before its result is read or its folder removed.
    if (child.isRunning())
    {
        child.kill();
        child.waitForExit (kKilledChildWaitMilliseconds);
    }

    // A child that left its result rendered, even if it was ended while releasing its plug-in.
    if (ending.isEmpty() && resultFile.existsAsFile())
    {
        Result result;

        if (readResult (resultFile, request, result.render))
            return result;

        return failure ("The render process left an unreadable result" + juce::String (kUnchanged), true);
    }

    // Without a reason set above and without a result, the child ended by itself, so the status
    // comes from its signal or exit code.
    if (ending.isEmpty())
        ending = describeEnd (request, child.getTerminatingSignal(), child.getExitCode());

    return failure (ending, true);
}

std::optional<int> SupervisedRender::runChildIfRequested (const juce::StringArray& arguments)
{
    // Exit codes from here on: 2 when the arguments or the tie to the parent fail, 1 when the
    // request cannot be read or the result cannot be written, 0 when a result was left, even one
    // that holds an error.
    const auto index = arguments.indexOf (childSwitch);

    if (index < 0)
        return std::nullopt;

    if (index + 1 >= arguments.size() || arguments[index + 1].isEmpty())
        return 2;

    // A workbench killed with kill -9 takes its render with it.
    if (! platform::IsolatedChildProcess::endWithParent())
        return 2;

    // The supervisor passes a full path, which getChildFile takes as it is; a relative one is
    // resolved against the working directory.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[index + 1]);

    // Every temporary file of this process (the LV2 host's among them) goes into the render's
    // folder, which the supervisor removes whatever happens here.
    ::setenv ("TMPDIR", folder.getChildFile (kTemporaryFilesName).getFullPathName().toRawUTF8(), 1);

    // Written beside the result first: the supervisor takes a result that exists as whole.
    const auto leaveResult = [&folder] (const OfflineRenderResult& result)
    {
        const auto partial = folder.getChildFile (kPartialResultFileName);
        return writeResult (partial, result) && partial.moveFileTo (folder.getChildFile (kResultFileName)) ? 0 : 1;
    };

    ChildRequest request;

    if (! readRequest (folder.getChildFile (kRequestFileName), request))
    {
        std::fprintf (stderr, "SupervisedRender: unreadable request in %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    // The framework's LV2 format knows only the bundles it was given: the workbench gave it this
    // one when it loaded the plug-in, and so does this process (with a load like the
    // workbench's; its editable instance goes again).
    if (request.description.pluginFormatName == juce::LV2PluginFormat::getFormatName() && request.bundlePath.isNotEmpty())
    {
        PluginHost loader;
        juce::String error;

        if (! loader.loadPluginFromFile (juce::File (request.bundlePath), error, nullptr,
                                         request.description.createIdentifierString()))
        {
            // A refused load is handed over as an ordinary result, so the supervisor shows the
            // loader's message instead of an exit code.
            OfflineRenderResult refused;
            refused.error = error;
            return leaveResult (refused);
        }
    }

    // As in the workbench: the instances are built and destroyed on this (the message) thread,
    // the blocks run on a worker.
    OfflineRenderResult result;
    std::atomic<bool> done { false };
    std::thread worker ([&]
                        {
                            // No cancel flag here: the supervisor cancels by killing the whole
                            // process.
                            result = PluginHost::renderOfflineWithMessageThreadPreparedDescription (
                                request.description, request.dry, request.hasState ? &request.state : nullptr,
                                request.tailSeconds, nullptr);
                            // Set only after the result is assigned, so the loop below cannot end
                            // with the result half written.
                            done = true;
                        });

    // Joining straight away would block the thread on which the render has its instances built,
    // and the worker would wait for it forever.
    while (! done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (kPollMilliseconds);

    // Needed although the work is done: destroying a std::thread that was not joined terminates
    // the program.
    worker.join();
    return leaveResult (result);
}
} // namespace orbantis::audio_doctor
