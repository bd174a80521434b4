#pragma once

#include "audio_doctor/plugins/SupervisedRender.h"
#include "platform/IsolatedChildProcess.h"

namespace orbantis::test
{
// While it lives, the workbench's renders run in a child of this test program (whose main
// answers the render child's switch, as the application's does); afterwards in this process
// again, as in every other test.
struct ScopedRenderChild
{
    ScopedRenderChild()
    {
        audio_doctor::SupervisedRender::setChildExecutable (platform::IsolatedChildProcess::getCurrentExecutable());
    }

    ~ScopedRenderChild() { audio_doctor::SupervisedRender::setChildExecutable ({}); }

    ScopedRenderChild (const ScopedRenderChild&) = delete;
    ScopedRenderChild& operator= (const ScopedRenderChild&) = delete;
};
} // namespace orbantis::test
