// Every LV2 instance that the framework's LV2 host makes goes through the plug-in's whole
// life cycle: instantiate, activate, run, deactivate, cleanup.
//
// The framework's host does not keep to it. It instantiates a plug-in when the instance is
// made, and its prepareToPlay makes a second instance (the sample rate can only be set at
// instantiation) and destroys the first one, which was never activated. Plug-ins that set
// themselves up in activate and clean up as if they had been activated then free memory they
// never allocated (many of Debian's SWH plug-ins: their instantiate leaves the buffer pointer
// that cleanup frees uninitialised) and the whole application goes down during the first
// prepare of a plug-in. The host also runs a plug-in with no samples before its first
// activation, to hand it parameter values.
//
// Those calls cannot be changed in the framework's host, but they all go through the
// descriptor that lilv keeps in the instance. So every instance lilv makes for this process
// gets a descriptor of its own, a copy of the plug-in's with three functions in between:
// - activate and deactivate reach the plug-in only when they change its state (never two
//   activations in a row, never a deactivation of an instance that is not active);
// - run reaches the plug-in only while it is active; before that, and after a deactivation,
//   a run does nothing (the host still reads and writes its own port values around it);
// - cleanup: an instance that was never activated is activated and deactivated first, so
//   that the plug-in's cleanup finds what its activation set up; an active one is
//   deactivated first.
// The audio thread's call of run goes straight to the plug-in's own function while the
// instance is active: the descriptor's run pointer is switched when it is activated and
// deactivated, which the host never does while a block runs.
//
// This is done by having the linker route the framework's calls of lilv_plugin_instantiate
// and lilv_instance_free here (--wrap, see cmake/OrbantisFramework.cmake); lilv itself is
// the framework's copy, compiled into the same library.
#include "platform/Lv2InstanceLifecycle.h"

#include <lilv/lilv.h>

#include <memory>
#include <mutex>
#include <unordered_map>

extern "C"
{
LilvInstance* __real_lilv_plugin_instantiate (const LilvPlugin* plugin, double sampleRate, const LV2_Feature* const* features);
void __real_lilv_instance_free (LilvInstance* instance);

LilvInstance* __wrap_lilv_plugin_instantiate (const LilvPlugin* plugin, double sampleRate, const LV2_Feature* const* features);
void __wrap_lilv_instance_free (LilvInstance* instance);
}

namespace
{
struct GuardedInstance
{
    LV2_Descriptor descriptor {}; // what the host calls
    const LV2_Descriptor* original = nullptr;
    bool everActivated = false;
    bool active = false;
};

// The instances by their plug-in handle (what activate and deactivate receive). Activation and
// destruction happen on the threads that make instances, never on the audio thread. The map
// is never destroyed: an instance may still go while the process's static objects do.
std::mutex instancesMutex;
std::unordered_map<LV2_Handle, std::unique_ptr<GuardedInstance>>& instances()
{
    static auto* map = new std::unordered_map<LV2_Handle, std::unique_ptr<GuardedInstance>>();
    return *map;
}

void runWhileInactive (LV2_Handle, uint32_t)
{
}

void activateGuarded (LV2_Handle handle)
{
    const std::lock_guard<std::mutex> lock (instancesMutex);
    const auto found = instances().find (handle);

    if (found == instances().end() || found->second->active)
        return;

    auto& guarded = *found->second;

    if (guarded.original->activate != nullptr)
        guarded.original->activate (handle);

    guarded.active = guarded.everActivated = true;
    guarded.descriptor.run = guarded.original->run;
}

void deactivateGuarded (LV2_Handle handle)
{
    const std::lock_guard<std::mutex> lock (instancesMutex);
    const auto found = instances().find (handle);

    if (found == instances().end() || ! found->second->active)
        return;

    auto& guarded = *found->second;
    guarded.descriptor.run = runWhileInactive;

    if (guarded.original->deactivate != nullptr)
        guarded.original->deactivate (handle);

    guarded.active = false;
}
} // namespace

std::string orbantis::platform::lv2PluginUriOfInstance (const void* handle)
{
    const std::lock_guard<std::mutex> lock (instancesMutex);
    const auto found = instances().find (const_cast<void*> (handle));

    if (found == instances().end() || found->second->original->URI == nullptr)
        return {};

    return found->second->original->URI;
}

LilvInstance* __wrap_lilv_plugin_instantiate (const LilvPlugin* plugin, double sampleRate, const LV2_Feature* const* features)
{
    auto* instance = __real_lilv_plugin_instantiate (plugin, sampleRate, features);

    if (instance == nullptr || instance->lv2_descriptor == nullptr || instance->lv2_descriptor->run == nullptr)
        return instance;

    auto guarded = std::make_unique<GuardedInstance>();
    guarded->original = instance->lv2_descriptor;
    guarded->descriptor = *instance->lv2_descriptor;
    guarded->descriptor.activate = activateGuarded;
    guarded->descriptor.deactivate = deactivateGuarded;
    guarded->descriptor.run = runWhileInactive;

    const std::lock_guard<std::mutex> lock (instancesMutex);

    // A plug-in that hands out one handle twice keeps its own descriptor for the second
    // instance: the guard could not tell the two apart.
    if (instances().count (instance->lv2_handle) > 0)
        return instance;

    instance->lv2_descriptor = &guarded->descriptor;
    instances().emplace (instance->lv2_handle, std::move (guarded));
    return instance;
}

void __wrap_lilv_instance_free (LilvInstance* instance)
{
    if (instance != nullptr)
    {
        std::unique_ptr<GuardedInstance> guarded;
        {
            const std::lock_guard<std::mutex> lock (instancesMutex);
            const auto found = instances().find (instance->lv2_handle);

            if (found != instances().end() && instance->lv2_descriptor == &found->second->descriptor)
            {
                guarded = std::move (found->second);
                instances().erase (found);
            }
        }

        if (guarded != nullptr)
        {
            const auto* original = guarded->original;
            const auto handle = instance->lv2_handle;

            if (! guarded->everActivated && original->activate != nullptr)
            {
                original->activate (handle);
                guarded->active = true;
            }

            if (guarded->active && original->deactivate != nullptr)
                original->deactivate (handle);

            instance->lv2_descriptor = original;
        }
    }

    __real_lilv_instance_free (instance);
}
