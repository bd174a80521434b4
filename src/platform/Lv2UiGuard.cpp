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
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

// The UI libraries' lv2ui_descriptor functions have no room for a context pointer, so each UI
// library the host looks up gets a slot of its own, served by a function made for that slot:
// one slot per library path, which follows the library wherever it is loaded again. A library
// no longer loaded gives its slot up to the next one when all are taken.
constexpr std::size_t kLibrarySlots = 256;

struct LibrarySlot
{
    std::string path; // of the shared object
    GetUiDescriptor function = nullptr; // its lv2ui_descriptor where it is loaded now
};

// One UI of one library (the library's path and the UI's URI name it, wherever and however
// often the library is loaded): the descriptor the host gets in place of the UI's own. It never
// changes once made, so the host may read it on any thread; what the library gave at its last
// look-up is read under the guard's lock.
struct GuardedUi
{
    LV2UI_Descriptor guarded {}; // what the host calls
    std::string uri;
    std::string library;
    const LV2UI_Descriptor* original = nullptr;
};

// A UI that opened and has not been cleaned up, with the functions of its own that the guarded
// ones hand on to.
struct OpenUi
{
    const LV2UI_Descriptor* original = nullptr;
    std::string library;
    const LV2UI_Idle_Interface* idle = nullptr;
    const LV2UI_Resize* resize = nullptr;
    const LV2_Options_Interface* options = nullptr;
};

struct GuardState
{
    std::mutex mutex;
    std::array<LibrarySlot, kLibrarySlots> libraries {};
    std::map<std::pair<std::string, std::string>, std::unique_ptr<GuardedUi>> uis; // by library and URI
    std::unordered_map<const LV2UI_Descriptor*, const GuardedUi*> byDescriptor; // by &GuardedUi::guarded
    std::unordered_map<LV2UI_Handle, OpenUi> openUis;
};

std::atomic<int> failedInstantiations { 0 };

// Never destroyed: a UI may still close while the process's static objects go.
GuardState& state()
{
    static auto* guard = new GuardState();
    return *guard;
}

// The open UI of this handle, or null (the lock held).
const OpenUi* findOpenUi (LV2UI_Handle handle)
{
    if (handle == nullptr)
        return nullptr;

    const auto found = state().openUis.find (handle);
    return found != state().openUis.end() ? &found->second : nullptr;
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

template <typename Interface>
const Interface* extensionOf (const LV2UI_Descriptor& original, const char* uri)
{
    return original.extension_data != nullptr ? static_cast<const Interface*> (original.extension_data (uri)) : nullptr;
}

LV2UI_Handle instantiateGuarded (const LV2UI_Descriptor* descriptor, const char* pluginUri, const char* bundlePath,
                                 LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                                 const LV2_Feature* const* features)
{
    const LV2UI_Descriptor* original = nullptr;
    std::string library;
    {
        const std::lock_guard<std::mutex> lock (state().mutex);
        const auto found = state().byDescriptor.find (descriptor);

        if (found != state().byDescriptor.end())
        {
            original = found->second->original;
            library = found->second->library;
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

    OpenUi open { original,
                  std::move (library),
                  extensionOf<LV2UI_Idle_Interface> (*original, LV2_UI__idleInterface),
                  extensionOf<LV2UI_Resize> (*original, LV2_UI__resize),
                  extensionOf<LV2_Options_Interface> (*original, LV2_OPTIONS__interface) };

    const std::lock_guard<std::mutex> lock (state().mutex);
    state().openUis[handle] = std::move (open);
    return handle;
}

// The UI is no longer open before its own cleanup runs: nothing reaches it from then on.
void cleanupGuarded (LV2UI_Handle handle)
{
    std::optional<OpenUi> closing;
    {
        const std::lock_guard<std::mutex> lock (state().mutex);

        if (const auto found = state().openUis.find (handle); handle != nullptr && found != state().openUis.end())
        {
            closing = std::move (found->second);
            state().openUis.erase (found);
        }
    }

    if (closing.has_value() && closing->original->cleanup != nullptr)
    {
        Lv2UiDisplays::UiCall call (closing->library, handle);
        closing->original->cleanup (handle);
    }

    Lv2UiDisplays::uiCleanedUp (handle);
}

void portEventGuarded (LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
{
    const LV2UI_Descriptor* original = nullptr;
    {
        const std::lock_guard<std::mutex> lock (state().mutex);

        if (const auto* open = findOpenUi (handle))
            original = open->original;
    }

    if (original != nullptr && original->port_event != nullptr)
        original->port_event (handle, port, size, format, buffer);
}

template <typename Interface>
const Interface* interfaceOfOpenUi (LV2UI_Handle handle, const Interface* OpenUi::* member)
{
    const std::lock_guard<std::mutex> lock (state().mutex);
    const auto* open = findOpenUi (handle);
    return open != nullptr ? open->*member : nullptr;
}

// A UI's idle may open its connection to the X server late, on its first call.
int idleGuarded (LV2UI_Handle handle)
{
    const LV2UI_Idle_Interface* idle = nullptr;
    std::string library;
    {
        const std::lock_guard<std::mutex> lock (state().mutex);

        if (const auto* open = findOpenUi (handle))
        {
            idle = open->idle;
            library = open->library;
        }
    }

    if (idle == nullptr || idle->idle == nullptr)
        return 0;

    Lv2UiDisplays::UiCall call (library, handle);
    return idle->idle (handle);
}

int resizeGuarded (LV2UI_Feature_Handle handle, int width, int height)
{
    const auto* resize = interfaceOfOpenUi (handle, &OpenUi::resize);
    return resize != nullptr && resize->ui_resize != nullptr ? resize->ui_resize (handle, width, height) : 1;
}

std::uint32_t getOptionsGuarded (LV2_Handle handle, LV2_Options_Option* options)
{
    const auto* interface = interfaceOfOpenUi (handle, &OpenUi::options);
    return interface != nullptr && interface->get != nullptr ? interface->get (handle, options) : (std::uint32_t) LV2_OPTIONS_ERR_UNKNOWN;
}

std::uint32_t setOptionsGuarded (LV2_Handle handle, const LV2_Options_Option* options)
{
    const auto* interface = interfaceOfOpenUi (handle, &OpenUi::options);
    return interface != nullptr && interface->set != nullptr ? interface->set (handle, options) : (std::uint32_t) LV2_OPTIONS_ERR_UNKNOWN;
}

const LV2UI_Idle_Interface kIdleGuarded { idleGuarded };
const LV2UI_Resize kResizeGuarded { nullptr, resizeGuarded };
const LV2_Options_Interface kOptionsGuarded { getOptionsGuarded, setOptionsGuarded };

// The interfaces that the host asks a UI descriptor for (idle, resize and options, each only
// when the UI's data says it has it), all called with a UI's handle, come back guarded: they
// hand a call on to the open UI's own function, if it has one. The host asks for no others.
const void* extensionDataGuarded (const char* uri)
{
    if (uri == nullptr)
        return nullptr;

    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &kIdleGuarded;

    if (std::strcmp (uri, LV2_UI__resize) == 0)
        return &kResizeGuarded;

    if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
        return &kOptionsGuarded;

    return nullptr;
}

// The guarded descriptor of a UI that the library at this path gave, made the first time the
// host sees the UI; null for a descriptor without a URI (the host cannot tell it from others).
const LV2UI_Descriptor* guardedDescriptorOf (const std::string& library, const LV2UI_Descriptor* original)
{
    if (original == nullptr || original->URI == nullptr)
        return nullptr;

    const std::lock_guard<std::mutex> lock (state().mutex);
    auto& ui = state().uis[{ library, original->URI }];

    if (ui == nullptr)
    {
        ui = std::make_unique<GuardedUi>();
        ui->uri = original->URI;
        ui->library = library;
        ui->guarded = { ui->uri.c_str(), instantiateGuarded, cleanupGuarded, portEventGuarded, extensionDataGuarded };
        state().byDescriptor[&ui->guarded] = ui.get();
    }

    ui->original = original;
    return &ui->guarded;
}

const LV2UI_Descriptor* uiDescriptorOf (std::size_t librarySlot, std::uint32_t index)
{
    GetUiDescriptor library = nullptr;
    std::string path;
    {
        const std::lock_guard<std::mutex> lock (state().mutex);
        library = state().libraries[librarySlot].function;
        path = state().libraries[librarySlot].path;
    }

    return library != nullptr ? guardedDescriptorOf (path, library (index)) : nullptr;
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

bool isLoaded (const std::string& path)
{
    auto* handle = ::dlopen (path.c_str(), RTLD_LAZY | RTLD_NOLOAD);

    if (handle == nullptr)
        return false;

    ::dlclose (handle);
    return true;
}

// The slot of the library that holds this lv2ui_descriptor, taken now if it has none: a free
// slot, else that of a library no longer loaded (its functions are of no one's use now). Null
// when every slot holds a loaded library: the host then finds no UI in the library, and shows no
// editor of its own rather than one whose calls nothing guards.
void* guardedLibraryFunction (void* real)
{
    Dl_info info {};
    const std::string path = ::dladdr (real, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";

    if (path.empty())
        return nullptr;

    const std::lock_guard<std::mutex> lock (state().mutex);
    auto& libraries = state().libraries;
    const auto take = [&] (std::size_t i)
    {
        libraries[i] = { path, reinterpret_cast<GetUiDescriptor> (real) };
        return reinterpret_cast<void*> (kLibraryFunctions[i]);
    };

    for (std::size_t i = 0; i < libraries.size(); ++i)
        if (libraries[i].path == path)
            return take (i);

    for (std::size_t i = 0; i < libraries.size(); ++i)
        if (libraries[i].function == nullptr)
            return take (i);

    for (std::size_t i = 0; i < libraries.size(); ++i)
        if (! isLoaded (libraries[i].path))
            return take (i);

    return nullptr;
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
