#pragma once

#include "audio_doctor/engine/Asset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace orbantis::audio_doctor
{
// The plain records the plug-in host shares with the job runner, its output writer and the
// workbench: bus and editor-activation requests, parameter rows and overrides, trace
// snapshots, and the result of an offline render.

// The requested bus layout of a hosted plug-in (the job key "hostBuses"); applied whenever an
// instance of the plug-in is built, copied into render results.
struct HostBusConfiguration
{
    bool requested = false;            // false: the default set-up (stereo main buses, others off)
    bool preserveNativeLayout = false; // verify the plug-in's own layout instead of applying one
    int mainInputChannels = 2;         // 1 or 2
    int mainOutputChannels = 2;        // 1 or 2
    std::vector<int> enableOutputBusIndices; // auxiliary output buses, from 1, in request order
    bool captureOutputBuses = false;   // job renders capture the enabled auxiliary outputs
};

// The request to show the plug-in's editor before an offline render (the job key
// "hostEditorActivation").
struct HostEditorActivationConfiguration
{
    bool requested = false;
    bool visible = true;           // false is refused
    int settleMilliseconds = 750;  // message loop time after showing, 1 to 60000
};

struct HostEditorActivationResult
{
    bool requested = false;
    bool editorCreated = false;
    bool editorVisible = false;     // visible with a native window
    bool messageLoopPumped = false; // the marker posted before settling was delivered
    int settleMilliseconds = 0;
};

// One parameter of an instance, as listed for traces, manifests and the workbench.
struct PluginParameterInfo
{
    int index = 0;
    juce::String id;           // the parameter's own ID, or the fallback "param_NN"
    juce::String name;         // at most 80 characters, trimmed; the fallback ID when empty
    juce::String label;
    juce::String displayValue;
    juce::String valueText;    // same text as displayValue
    float normalizedValue = 0.0f;
    float defaultValue = 0.0f;
    bool nameUnavailable = false;
};

// One observation of an instance around editor activation.
struct RenderInstanceEditorLifecycleSnapshot
{
    juce::String stage;
    juce::String completeStateMd5;
    juce::int64 completeStateBytes = 0;
    std::vector<PluginParameterInfo> parameters;
};

// One parameter that differs from its default, as the host keeps it (figures, manifests,
// projects). Its compact figure line is name + " " + valueText.
struct PluginParameterSnapshot
{
    int index = 0;
    juce::String id;
    juce::String name;         // at most 40 characters, trimmed, upper case
    juce::String label;
    juce::String displayValue;
    juce::String valueText;
    float normalizedValue = 0.0f;
    bool nameUnavailable = false;
};

// A requested parameter value (from a job's "params" array), addressed by ID, name and/or index.
struct PluginParameterOverride
{
    int arrayOrder = 0;        // must equal the override's position in its list
    bool hasId = false;
    juce::String id;
    bool hasName = false;
    juce::String name;
    bool hasIndex = false;
    int index = 0;
    double normalizedValue = 0.0;
};

// A resolved override: where all its selectors agree, and whether the value was written.
struct PluginParameterReplayRecord : PluginParameterOverride
{
    int resolvedIndex = -1;
    juce::String resolvedId;
    juce::String resolvedName; // at most 120 characters, trimmed
    bool replaySucceeded = false;
};

// The state of an instance at one stage of its preparation, for the render-instance trace.
struct RenderInstanceTraceSnapshot
{
    juce::String stage;
    juce::String instanceTraceId;
    juce::String hostPath;
    double sampleRate = 0.0;
    int blockSize = 0;
    bool nonRealtime = false;
    int processBlockCount = 0; // always 0: every stage lies before the first block
    std::vector<PluginParameterInfo> parameters;
    juce::MemoryBlock completeState;
    juce::String completeStateMd5;
    bool applyAttempted = false;
    bool applySucceeded = false;
    bool parameterReplayRequested = false;
    bool parameterReplaySucceeded = false;
    std::vector<PluginParameterReplayRecord> parameterReplayRecords;
};

// Supplied by the job runner for the one traced render; the callback receives each snapshot
// and stops the build by answering false (its error text becomes the build's error).
struct RenderInstanceTraceObserver
{
    juce::String instanceTraceId;
    juce::String hostPath;
    std::function<bool (const RenderInstanceTraceSnapshot&, juce::String& error)> callback;
};

// One bus of an instance.
struct PluginBusSnapshot
{
    bool isInput = false;
    int busIndex = 0;      // 0 is the main bus
    juce::String name;
    int channels = 0;
    bool enabled = false;  // channels > 0
    bool isMain = false;
    juce::String layout;   // the framework's description of the channel set ("Stereo", "Disabled", ...)
};

// An auxiliary output bus captured during a job render.
struct CapturedOutputBus : PluginBusSnapshot
{
    Asset asset;           // "Output bus <index> <name>", path "plugin_output_bus:<index>", analysed
    bool latencyCompensated = false;
    int latencyCompensationSamples = 0;
    juce::String timeOrigin { "unknown" };
    juce::String path;     // the file the job's output writer wrote the bus to
};

// The result of one offline render; it succeeded exactly when error is empty.
struct OfflineRenderResult
{
    Asset asset;                                          // the rendered (wet) audio, analysed
    HostBusConfiguration hostBuses;                       // job path: copy of the bus request
    HostEditorActivationConfiguration hostEditorActivation;
    HostEditorActivationResult editorActivationResult;
    std::vector<PluginBusSnapshot> inputBuses;            // job path
    std::vector<PluginBusSnapshot> outputBuses;           // job path
    std::vector<CapturedOutputBus> capturedOutputBuses;   // job path, when requested
    std::vector<RenderInstanceEditorLifecycleSnapshot> renderInstanceEditorLifecycleObservation;
    juce::String error;
    juce::PluginDescription description;                  // the plug-in that rendered
    int latencySamples = 0;                               // reported after rendering, at least 0
    bool latencyCompensated = false;
    int latencyCompensationSamples = 0;
    juce::String timeOrigin { "unknown" };                // "inputAligned" once aligned
    double tailSeconds = 0.0;
    int processBlockCount = 0;
    bool dualMono = false;                                // one instance per source channel rendered
};
} // namespace orbantis::audio_doctor
