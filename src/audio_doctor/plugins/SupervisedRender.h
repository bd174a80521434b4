#pragma once

#include "audio_doctor/plugins/PluginHostRecords.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <optional>

namespace orbantis::audio_doctor
{
// One offline render of the workbench in a child process (this program, started with
// --doctor-render-child <folder>) that the calling thread supervises, so that a plug-in that
// crashes, never returns or takes memory without end ends only the child. The supervisor puts
// the request into a folder of its own (dry audio, the plug-in's description and state, the
// tail); the child renders it exactly as the workbench renders in its own process (the
// instances built on its message thread, the blocks on a worker) and leaves the wet audio,
// latency, tail and whether it rendered in dual mono there for the supervisor to take. The
// folder goes in every case; a supervisor killed before it could remove it leaves it to the
// next start of the program ("orbantis-render-<pid>-…").
//
// The child is ended when the render takes longer than the jobs' limits allow (the loading
// and rendering limits together, for the dry's and the tail's seconds), when it takes more
// memory than a job may, and when the caller raises its cancel flag. Then, and when it dies by
// itself, the render fails with a status that names the plug-in, its slot and the cause:
// "<name> in slot A crashed while rendering (signal 11); the project is unchanged.".
//
// Without a child program (below) the render runs in the calling process, as before.
class SupervisedRender
{
public:
    static constexpr const char* childSwitch = "--doctor-render-child";
    static constexpr const char* kFolderPrefix = "orbantis-render-";

    // How a supervisor watches its child, here and in the jobs: how often it looks, how long a
    // child that left its result may take to release its plug-ins and end, and how long an
    // ended child may take to go once killed.
    static constexpr int pollMilliseconds = 20;
    static constexpr std::int64_t bytesPerMegabyte = std::int64_t { 1 } << 20;
    static constexpr int releaseMilliseconds = 10000;
    static constexpr int killedChildWaitMilliseconds = 5000;

    // The jobs' default limits (JobRunner::Limits, which checks that they agree).
    struct Limits
    {
        int loadingSeconds = 60;
        int renderingSeconds = 60;
        int renderingSecondsPerAudioSecond = 4;
        int memoryMegabytes = 4096;
    };

    struct Request
    {
        juce::PluginDescription description;
        juce::String bundlePath;                  // where it was loaded from (an LV2 plug-in's bundle)
        const Asset* dry = nullptr;
        const juce::MemoryBlock* state = nullptr; // none: the plug-in's defaults
        double tailSeconds = 0.0;
        juce::String slot;                        // "A", "B insert C": named in a fault's status
        const std::atomic<bool>* cancelRequested = nullptr;
        Limits limits;
    };

    struct Result
    {
        OfflineRenderResult render;
        // The child was ended or died (a crash, a limit, a cancel): render.error is the whole
        // status, which already names the plug-in and its slot.
        bool childEnded = false;
    };

    // On a worker thread: the message thread keeps dispatching (the in-process render needs it).
    static Result render (const Request& request);

    // Always in a child, also when no child program is set (then none is started and the
    // render fails): for tests that compare the two ways.
    static Result renderInChild (const Request& request);

    // The program started as the child: one that answers childSwitch. The application sets
    // itself at start-up; a test program that answers the switch may set itself.
    static void setChildExecutable (const juce::File& program);
    static bool hasChildExecutable();

    // The child's side, on the message thread: the exit code when the arguments (without the
    // program name) hold the child switch; none otherwise.
    static std::optional<int> runChildIfRequested (const juce::StringArray& arguments);
};
} // namespace orbantis::audio_doctor
