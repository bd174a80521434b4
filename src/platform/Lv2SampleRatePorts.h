#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::platform
{
// Control ports whose range is given as a fraction of the sample rate (lv2:sampleRate, as
// SWH's filters give their cutoffs): their minimum, maximum and default are that fraction
// times the rate the instance runs at, while the framework's LV2 host reads them as plain
// values (a cutoff of 0.11 Hz by default). The host reads a plug-in's port ranges once, as it
// makes an instance, through lilv_port_get_range; the linker routes that call here (--wrap,
// see cmake/OrbantisFramework.cmake), and while a Scope lives on the calling thread the
// ranges of such ports come back scaled by the Scope's rate. Without one they are left as
// the plug-in gives them.
class Lv2SampleRatePorts
{
public:
    // Held around the making of an instance that runs at sampleRate.
    class Scope
    {
    public:
        explicit Scope (double sampleRate) noexcept;
        ~Scope();

    private:
        double previous = 0.0;

        JUCE_DECLARE_NON_COPYABLE (Scope)
    };
};
} // namespace orbantis::platform
