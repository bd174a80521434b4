#include "platform/Lv2SampleRatePorts.h"

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>

#include <cstring>

extern "C"
{
void __real_lilv_port_get_range (const LilvPlugin* plugin, const LilvPort* port, LilvNode** deflt, LilvNode** min,
                                 LilvNode** max);
void __wrap_lilv_port_get_range (const LilvPlugin* plugin, const LilvPort* port, LilvNode** deflt, LilvNode** min,
                                 LilvNode** max);
}

namespace orbantis::platform
{
namespace
{
thread_local double scopeSampleRate = 0.0;

bool hasSampleRateProperty (const LilvPlugin* plugin, const LilvPort* port)
{
    auto* properties = lilv_port_get_properties (plugin, port);
    bool found = false;

    LILV_FOREACH (nodes, i, properties)
    {
        const auto* property = lilv_nodes_get (properties, i);

        if (lilv_node_is_uri (property) && std::strcmp (lilv_node_as_uri (property), LV2_CORE__sampleRate) == 0)
            found = true;
    }

    lilv_nodes_free (properties);
    return found;
}

// The world a plug-in belongs to. lilv has no call for it, but its plug-in record (lilv is the
// framework's copy, compiled into this library with this file) starts with it.
LilvWorld* worldOf (const LilvPlugin* plugin)
{
    return *reinterpret_cast<LilvWorld* const*> (plugin);
}

// The value times the rate, as a new node of the plug-in's world in place of the old one
// (lilv's range nodes belong to the caller, who frees them). A node that is no number stays.
void scale (LilvWorld* world, LilvNode** node, double sampleRate)
{
    if (node == nullptr || *node == nullptr || ! (lilv_node_is_float (*node) || lilv_node_is_int (*node)))
        return;

    auto* scaled = lilv_new_float (world, (float) (lilv_node_as_float (*node) * sampleRate));

    if (scaled == nullptr)
        return;

    lilv_node_free (*node);
    *node = scaled;
}
} // namespace

Lv2SampleRatePorts::Scope::Scope (double sampleRate) noexcept
    : previous (scopeSampleRate)
{
    scopeSampleRate = sampleRate;
}

Lv2SampleRatePorts::Scope::~Scope()
{
    scopeSampleRate = previous;
}
} // namespace orbantis::platform

void __wrap_lilv_port_get_range (const LilvPlugin* plugin, const LilvPort* port, LilvNode** deflt, LilvNode** min,
                                 LilvNode** max)
{
    using namespace orbantis::platform;

    __real_lilv_port_get_range (plugin, port, deflt, min, max);

    const auto sampleRate = scopeSampleRate;

    if (sampleRate <= 0.0 || plugin == nullptr || port == nullptr || ! hasSampleRateProperty (plugin, port))
        return;

    auto* world = worldOf (plugin);
    scale (world, deflt, sampleRate);
    scale (world, min, sampleRate);
    scale (world, max, sampleRate);
}
