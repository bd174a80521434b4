/*
 * Keeps a process-wide record of the X connections opened inside a UiCall, so that one left behind
 * by a UI can be handed to the next UI of the same library and server. The exported Xlib functions
 * lead to openDisplay and closeDisplay, which consult the calling thread's innermost UiCall and
 * the shared record, and call the real libX11 functions where a connection must truly open or
 * close. Two counts decide a connection's fate: users says whether it may be handed out again,
 * opens whether a close is the last.
 */
#include "platform/Lv2UiDisplays.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <dlfcn.h>

namespace orbantis::platform
{
namespace
{
struct Connection
{
    void* display = nullptr;
    std::string server;  // the name asked for, or DISPLAY's when none was given
    std::string library; // the UI library that opened it
    int opens = 0;       // opens not yet matched by a close
    int users = 0;       // UIs (alive, or being made) that hold it
};

struct Connections
{
    std::mutex mutex;
    std::vector<Connection> open;
    // The connections held by each UI handle; an entry here, or in a live UiCall's
    // openedWhileMade, stands for one count in users.
    std::unordered_map<const void*, std::vector<void*>> ofUi;

    // Call with the mutex held; the pointer goes into the vector, so an insertion or erasure can
    // invalidate it.
    Connection* find (void* display)
    {
        const auto found = std::find_if (open.begin(), open.end(), [display] (const Connection& c) { return c.display == display; });
        return found != open.end() ? &*found : nullptr;
    }
};

// Never destroyed: UIs may close connections while the process's static objects go.
Connections& connections()
{
    static auto* all = new Connections();
    return *all;
}

// The innermost UiCall on this thread; being per thread, it leaves opens made by a UI's own
// threads unrecorded.
thread_local Lv2UiDisplays::UiCall* currentCall = nullptr;

template <typename Function>
Function realXlibFunction (const char* name)
{
    // The next definition after the program's own: libX11's, where the program or a library
    // loaded for all has it; else the one of libX11 as a UI library loaded it.
    if (auto* function = ::dlsym (RTLD_NEXT, name))
        return reinterpret_cast<Function> (function);

    // RTLD_NODELETE keeps libX11 loaded when UI libraries go, so the function pointers cached
    // below stay valid.
    auto* library = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    return library != nullptr ? reinterpret_cast<Function> (::dlsym (library, name)) : nullptr;
}

using OpenDisplay = void* (*) (const char*);
using CloseDisplay = int (*) (void*);

void* realOpenDisplay (const char* name)
{
    static const auto function = realXlibFunction<OpenDisplay> ("XOpenDisplay");
    return function != nullptr ? function (name) : nullptr;
}

int realCloseDisplay (void* display)
{
    static const auto function = realXlibFunction<CloseDisplay> ("XCloseDisplay");
    return function != nullptr ? function (display) : 0;
}
} // namespace

Lv2UiDisplays::UiCall::UiCall (std::string uiLibrary, const void* uiHandle)
    : library (std::move (uiLibrary)), ui (uiHandle), outer (currentCall)
{
    currentCall = this;
}

Lv2UiDisplays::UiCall::~UiCall()
{
    // If no handle was ever given, this releases what the failed instantiation opened; after a
    // successful madeUi the list is already empty.
    madeUi (ui);
    currentCall = outer;
}

void Lv2UiDisplays::UiCall::hold (void* display)
{
    if (ui != nullptr)
        connections().ofUi[ui].push_back (display);
    else
        openedWhileMade.push_back (display);
}

// Moves the connections to the new handle without changing users; with a null handle it lowers
// users instead, so they become idle but stay open.
void Lv2UiDisplays::UiCall::madeUi (const void* handle)
{
    auto& all = connections();
    const std::lock_guard<std::mutex> lock (all.mutex);

    for (auto* display : openedWhileMade)
    {
        if (handle != nullptr)
            all.ofUi[handle].push_back (display);
        else if (auto* connection = all.find (display))
            --connection->users;
    }

    openedWhileMade.clear();

    if (handle != nullptr)
        ui = handle;
}

void Lv2UiDisplays::uiCleanedUp (const void* ui)
{
    auto& all = connections();
    const std::lock_guard<std::mutex> lock (all.mutex);
    const auto held = all.ofUi.find (ui);

    if (held == all.ofUi.end())
        return;

    for (auto* display : held->second)
        if (auto* connection = all.find (display))
            --connection->users;

    // Dropping the entry lets a later UI that gets the same handle address start with no
    // connections.
    all.ofUi.erase (held);
}

int Lv2UiDisplays::countOpenConnections()
{
    auto& all = connections();
    const std::lock_guard<std::mutex> lock (all.mutex);
    return (int) all.open.size();
}

int Lv2UiDisplays::countIdleConnections()
{
    auto& all = connections();
    const std::lock_guard<std::mutex> lock (all.mutex);
    return (int) std::count_if (all.open.begin(), all.open.end(), [] (const Connection& c) { return c.users == 0; });
}

void* Lv2UiDisplays::openDisplay (const char* name)
{
    auto* call = currentCall;

    if (call == nullptr)
        return realOpenDisplay (name);

    // Servers are compared as text, so ":0" and ":0.0" count as different ones.
    const auto* given = name != nullptr ? name : std::getenv ("DISPLAY");
    const std::string server (given != nullptr ? given : "");
    auto& all = connections();

    {
        const std::lock_guard<std::mutex> lock (all.mutex);

        for (auto& connection : all.open)
        {
            // For example, a connection left with opens 1 and users 0 goes to 2 and 1 here; if the
            // new UI closes it, it returns to 1 and 0 and stays open.
            if (connection.users == 0 && connection.library == call->library && connection.server == server)
            {
                ++connection.opens;
                call->hold (connection.display);
                ++connection.users;
                return connection.display;
            }
        }
    }

    // The lock is not held while connecting, so two threads that both found nothing idle each open
    // a connection.
    auto* display = realOpenDisplay (name);

    if (display != nullptr)
    {
        const std::lock_guard<std::mutex> lock (all.mutex);
        all.open.push_back ({ display, server, call->library, 1, 1 });
        call->hold (display);
    }

    return display;
}

int Lv2UiDisplays::closeDisplay (void* display)
{
    auto& all = connections();

    {
        const std::lock_guard<std::mutex> lock (all.mutex);
        auto* connection = all.find (display);

        if (connection != nullptr)
        {
            // A UI that closes a connection it holds gives it up.
            if (auto* call = currentCall)
            {
                // A UI still being made has its connections in the call itself, a finished one
                // under its handle.
                auto* held = &call->openedWhileMade;

                if (call->ui != nullptr)
                {
                    const auto ofUi = all.ofUi.find (call->ui);
                    held = ofUi != all.ofUi.end() ? &ofUi->second : nullptr;
                }

                if (held != nullptr)
                {
                    if (const auto found = std::find (held->begin(), held->end(), display); found != held->end())
                    {
                        held->erase (found);
                        --connection->users;
                    }
                }
            }

            if (--connection->opens > 0)
                return 0;

            // The record goes before the real close, because Xlib may give a new connection the
            // same address once this one is freed.
            all.open.erase (all.open.begin() + (connection - all.open.data()));
        }
    }

    return realCloseDisplay (display);
}
} // namespace orbantis::platform

extern "C"
{
// Xlib's own, for every library of the process that binds to the program's (C linkage: the
// types are Xlib's Display*).
__attribute__ ((visibility ("default"))) void* XOpenDisplay (const char* name)
{
    return orbantis::platform::Lv2UiDisplays::openDisplay (name);
}

__attribute__ ((visibility ("default"))) int XCloseDisplay (void* display)
{
    return orbantis::platform::Lv2UiDisplays::closeDisplay (display);
}
}
