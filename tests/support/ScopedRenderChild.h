#pragma once

#include "audio_doctor/plugins/SupervisedRender.h"
#include "platform/IsolatedChildProcess.h"
#include "support/ScopedEnvironment.h"

namespace orbantis::test
{
// While it lives, the workbench's renders run in a child of this test program (whose main
// answers the render child's switch, as the application's does); afterwards in this process
// again, as in every other test. In a sanitizer's build the child leaves a plug-in's crash
// signal to the system, as the application does, instead of ending with the sanitizer's report
// and exit code.
class ScopedRenderChild
{
public:
    ScopedRenderChild()
    {
        audio_doctor::SupervisedRender::setChildExecutable (platform::IsolatedChildProcess::getCurrentExecutable());
    }

    ~ScopedRenderChild() { audio_doctor::SupervisedRender::setChildExecutable ({}); }

private:
    static juce::String withOwnSignals (const char* variable)
    {
        const auto options = juce::SystemStats::getEnvironmentVariable (variable, {});
        return (options.isEmpty() ? juce::String() : options + ":") + "handle_segv=0:handle_abort=0";
    }

    const ScopedEnvironment threadSanitizer { "TSAN_OPTIONS", withOwnSignals ("TSAN_OPTIONS") };
    const ScopedEnvironment addressSanitizer { "ASAN_OPTIONS", withOwnSignals ("ASAN_OPTIONS") };

    JUCE_DECLARE_NON_COPYABLE (ScopedRenderChild)
};
} // namespace orbantis::test
