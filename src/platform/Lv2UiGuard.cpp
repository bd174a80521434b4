#include "platform/Lv2UiGuard.h"

#include "platform/Lv2InstanceLifecycle.h"
#include "platform/Lv2UiDisplays.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include <dlfcn.h>

extern "C"
{
void* __real_dlsym (void* handle, const char* symbol);
void* __wrap_dlsym (void* handle, const char* symbol);
}

namespace orbantis::platform
{
namespace
{
using GetUiDescriptor = const LV2UI_Descriptor* (*) (std::uint32_t);

// The UI libraries' lv2ui_descriptor functions and the UI descriptors have no room for a
// context pointer, so each one the host looks up gets a slot of its own, served by a function
// made for that slot. A library loaded again at the same address reuses its slot.
constexpr std::size_t kLibrarySlots = 64;
constexpr std::size_t kDescriptorSlots = 128;

struct DescriptorSlot
{
    const LV2UI_Descriptor* original = nullptr;
    LV2UI_Descriptor guarded {}; // what the host calls
    std::string uri;
    std::string library; // the path of the shared object that holds the UI
    const LV2UI_Idle_Interface* idle = nullptr;
    const LV2UI_Resize* resize = nullptr;
    const LV2_Options_Interface* options = nullptr;
};

struct GuardState
{
    std::mutex mutex;
    std::array<GetUiDescriptor, kLibrarySlots> libraries {};
    std::array<DescriptorSlot, kDescriptorSlots> descriptors {};
    std::unordered_map<LV2UI_Handle, std::size_t> openUis; // handle -> descriptor slot
};

std::atomic<int> failedInstantiations { 0 };

// Never destroyed: a UI may still close while the process's static objects go.
GuardState& state()
{
    static auto* guard = new GuardState();
    return *guard;
}

DescriptorSlot* slotOfGuarded (const LV2UI_Descriptor* guarded)
{
    for (auto& slot : state().descriptors)
        if (&slot.guarded == guarded)
            return &slot;

    return nullptr;
}

DescriptorSlot* slotOfOpenUi (LV2UI_Handle handle)
{
    if (handle == nullptr)
        return nullptr;

    const auto found = state().openUis.find (handle);
    return found != state().openUis.end() ? &state().descriptors[found->second] : nullptr;
}

// The URI to hand a UI made for the plug-in instance of instanceHandle: the instance's own
// when the host's URI is that one with its fragment cut off, else the host's.
std::string pluginUriForUi (const char* hostUri, const LV2_Feature* const* features)
{
    const std::string given (hostUri != nullptr ? hostUri : "");

    for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
    {
        if (features[i]->URI == nullptr || std::strcmp (features[i]->URI, LV2_INSTANCE_ACCESS_URI) != 0)
            continue;

        const auto full = lv2PluginUriOfInstance (features[i]->data);

        if (full.size() > given.size() && full.compare (0, given.size(), given) == 0 && full[given.size()] == '#')
            return full;
    }

    return given;
}

// Keeps the library that holds a UI that has run loaded for the rest of the process: the host
// unloads it with each plug-in instance, but a UI that registered GLib types (pango, cairo and
// GTK through them) cannot be loaded again, as the types stay registered with names in the
// unloaded memory, and its next instantiation crashes or hangs. Loaded again with
// RTLD_NODELETE, it and the libraries it pulled in stay; the reference is never given back. A
// library whose UI never ran goes with its instance, as any plug-in library does.
void keepLibraryLoaded (void* function)
{
    Dl_info info {};

    if (::dladdr (function, &info) != 0 && info.dli_fname != nullptr)
        ::dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

LV2UI_Handle instantiateGuarded (const LV2UI_Descriptor* descriptor, const char* pluginUri, const char* bundlePath,
                                 LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                                 const LV2_Feature* const* features)
{
    const LV2UI_Descriptor* original = nullptr;
    std::size_t slotIndex = 0;
    std::string library;
    {
        const std::lock_guard<std::mutex> lock (state().mutex);

        if (auto* slot = slotOfGuarded (descriptor))
        {
            original = slot->original;
            slotIndex = (std::size_t) (slot - state().descriptors.data());
            library = slot->library;
        }
    }

    if (original == nullptr || original->instantiate == nullptr)
    {
        failedInstantiations.fetch_add (1);
        return nullptr;
    }

    const auto uri = pluginUriForUi (pluginUri, features);
    LV2UI_Handle handle = nullptr;
    {
        Lv2UiDisplays::UiCall call (library, nullptr);
        handle = original->instantiate (original, uri.c_str(), bundlePath, write, controller, widget, features);
        call.madeUi (handle);
    }

    if (handle == nullptr)
    {
        failedInstantiations.fetch_add (1);
        return nullptr;
    }

    // A UI that has run may have registered types that outlive its library: keep it.
    keepLibraryLoaded (reinterpret_cast<void*> (original->instantiate));

    const std::lock_guard<std::mutex> lock (state().mutex);
    state().openUis[handle] = slotIndex;
    return handle;
}

void cleanupGuarded (LV2UI_Handle handle)
{
    const LV2UI_Descriptor* original = nullptr;
    std::string library;
    {
        const std::lock_guard<std::mutex> lock (state().mutex);

        if (auto* slot = slotOfOpenUi (handle))
        {
            original = slot->original;
            library = slot->library;
        }

        state().openUis.erase (handle);
    }

    if (original != nullptr && original->cleanup != nullptr)
    {
        Lv2UiDisplays::UiCall call (library, handle);
        original->cleanup (handle);
    }

    Lv2UiDisplays::uiCleanedUp (handle);
}

void portEventGuarded (LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
{
    const LV2UI_Descriptor* original = nullptr;
    {
        const std::lock_guard<std::mutex> lock (state().mutex);

        if (auto* slot = slotOfOpenUi (handle))
            original = slot->original;
    }

    if (original != nullptr && original->port_event != nullptr)
        original->port_event (handle, port, size, format, buffer);
}

template <typename Interface>
const Interface* interfaceOfOpenUi (LV2UI_Handle handle, const Interface* DescriptorSlot::* member)
{
    const std::lock_guard<std::mutex> lock (state().mutex);

    if (auto* slot = slotOfOpenUi (handle))
        return slot->*member;

    return nullptr;
}

// A UI's idle may open its connection to the X server late, on its first call.
int idleGuarded (LV2UI_Handle handle)
{
    const LV2UI_Idle_Interface* idle = nullptr;
    std::string library;
    {
        const std::lock_guard<std::mutex> lock (state().mutex);

        if (auto* slot = slotOfOpenUi (handle))
        {
            idle = slot->idle;
            library = slot->library;
        }
    }

    if (idle == nullptr || idle->idle == nullptr)
        return 0;

    Lv2UiDisplays::UiCall call (library, handle);
    return idle->idle (handle);
}

int resizeGuarded (LV2UI_Feature_Handle handle, int width, int height)
{
    const auto* resize = interfaceOfOpenUi (handle, &DescriptorSlot::resize);
    return resize != nullptr && resize->ui_resize != nullptr ? resize->ui_resize (handle, width, height) : 1;
}

std::uint32_t getOptionsGuarded (LV2_Handle handle, LV2_Options_Option* options)
{
    const auto* interface = interfaceOfOpenUi (handle, &DescriptorSlot::options);
    return interface != nullptr && interface->get != nullptr ? interface->get (handle, options) : (std::uint32_t) LV2_OPTIONS_ERR_UNKNOWN;
}

std::uint32_t setOptionsGuarded (LV2_Handle handle, const LV2_Options_Option* options)
{
    const auto* interface = interfaceOfOpenUi (handle, &DescriptorSlot::options);
    return interface != nullptr && interface->set != nullptr ? interface->set (handle, options) : (std::uint32_t) LV2_OPTIONS_ERR_UNKNOWN;
}

const LV2UI_Idle_Interface kIdleGuarded { idleGuarded };
const LV2UI_Resize kResizeGuarded { nullptr, resizeGuarded };
const LV2_Options_Interface kOptionsGuarded { getOptionsGuarded, setOptionsGuarded };

// The interfaces that the host calls with a UI's handle come back guarded; the rest as the
// UI gives them.
const void* extensionDataOf (std::size_t slotIndex, const char* uri)
{
    const LV2UI_Descriptor* original = nullptr;
    {
        const std::lock_guard<std::mutex> lock (state().mutex);
        original = state().descriptors[slotIndex].original;
    }

    if (original == nullptr || original->extension_data == nullptr || uri == nullptr)
        return nullptr;

    const auto* data = original->extension_data (uri);

    if (data == nullptr)
        return nullptr;

    const std::lock_guard<std::mutex> lock (state().mutex);
    auto& slot = state().descriptors[slotIndex];

    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
    {
        slot.idle = static_cast<const LV2UI_Idle_Interface*> (data);
        return &kIdleGuarded;
    }

    if (std::strcmp (uri, LV2_UI__resize) == 0)
    {
        slot.resize = static_cast<const LV2UI_Resize*> (data);
        return &kResizeGuarded;
    }

    if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
    {
        slot.options = static_cast<const LV2_Options_Interface*> (data);
        return &kOptionsGuarded;
    }

    return data;
}

template <std::size_t Slot>
const void* extensionDataOfSlot (const char* uri)
{
    return extensionDataOf (Slot, uri);
}

template <std::size_t... Slots>
constexpr std::array<const void* (*) (const char*), sizeof...(Slots)> makeExtensionDataFunctions (std::index_sequence<Slots...>)
{
    return { &extensionDataOfSlot<Slots>... };
}

constexpr auto kExtensionDataFunctions = makeExtensionDataFunctions (std::make_index_sequence<kDescriptorSlots>());

// The guarded copy of a UI descriptor, made the first time the host sees it and brought up
// to date each time after; null when every slot is taken (the host then gets the original).
const LV2UI_Descriptor* guardedDescriptorOf (const LV2UI_Descriptor* original)
{
    if (original == nullptr)
        return nullptr;

    const std::lock_guard<std::mutex> lock (state().mutex);
    auto& descriptors = state().descriptors;
    DescriptorSlot* chosen = nullptr;

    for (auto& slot : descriptors)
        if (slot.original == original)
            chosen = &slot;

    if (chosen == nullptr)
        for (auto& slot : descriptors)
            if (slot.original == nullptr && chosen == nullptr)
                chosen = &slot;

    if (chosen == nullptr)
        return original;

    const auto index = (std::size_t) (chosen - descriptors.data());
    const auto uriChanged = chosen->original != original || original->URI == nullptr || chosen->uri != original->URI;

    // A UI of another library at the same address (the first one was unloaded) starts afresh.
    if (uriChanged)
    {
        chosen->idle = nullptr;
        chosen->resize = nullptr;
        chosen->options = nullptr;
    }

    Dl_info info {};
    chosen->library = ::dladdr (reinterpret_cast<const void*> (original->instantiate), &info) != 0 && info.dli_fname != nullptr
                          ? info.dli_fname
                          : "";

    chosen->original = original;
    chosen->uri = original->URI != nullptr ? original->URI : "";
    chosen->guarded = *original;
    chosen->guarded.URI = chosen->uri.c_str();
    chosen->guarded.instantiate = instantiateGuarded;
    chosen->guarded.cleanup = cleanupGuarded;
    chosen->guarded.port_event = portEventGuarded;
    chosen->guarded.extension_data = kExtensionDataFunctions[index];
    return &chosen->guarded;
}

const LV2UI_Descriptor* uiDescriptorOf (std::size_t librarySlot, std::uint32_t index)
{
    GetUiDescriptor library = nullptr;
    {
        const std::lock_guard<std::mutex> lock (state().mutex);
        library = state().libraries[librarySlot];
    }

    return library != nullptr ? guardedDescriptorOf (library (index)) : nullptr;
}

template <std::size_t Slot>
const LV2UI_Descriptor* uiDescriptorOfSlot (std::uint32_t index)
{
    return uiDescriptorOf (Slot, index);
}

template <std::size_t... Slots>
constexpr std::array<GetUiDescriptor, sizeof...(Slots)> makeLibraryFunctions (std::index_sequence<Slots...>)
{
    return { &uiDescriptorOfSlot<Slots>... };
}

constexpr auto kLibraryFunctions = makeLibraryFunctions (std::make_index_sequence<kLibrarySlots>());

void* guardedLibraryFunction (void* real)
{
    const auto function = reinterpret_cast<GetUiDescriptor> (real);
    const std::lock_guard<std::mutex> lock (state().mutex);
    auto& libraries = state().libraries;

    for (std::size_t i = 0; i < libraries.size(); ++i)
        if (libraries[i] == function)
            return reinterpret_cast<void*> (kLibraryFunctions[i]);

    for (std::size_t i = 0; i < libraries.size(); ++i)
    {
        if (libraries[i] == nullptr)
        {
            libraries[i] = function;
            return reinterpret_cast<void*> (kLibraryFunctions[i]);
        }
    }

    return real;
}

} // namespace

int Lv2UiGuard::getFailedInstantiationCount() noexcept
{
    return failedInstantiations.load();
}
} // namespace orbantis::platform

void* __wrap_dlsym (void* handle, const char* symbol)
{
    auto* real = __real_dlsym (handle, symbol);

    if (real == nullptr || symbol == nullptr || std::strcmp (symbol, "lv2ui_descriptor") != 0)
        return real;

    return orbantis::platform::guardedLibraryFunction (real);
}
