#include "platform/JackLibraryMessages.h"

#include <dlfcn.h>

#include <initializer_list>

namespace orbantis::platform
{
namespace
{
using MessageFunction = void (*) (const char*);
using SetMessageFunction = void (*) (MessageFunction);

void dropMessage (const char*) {}

void installQuietHandlers()
{
    // The same names the framework opens; the handle is kept so the handlers stay in place.
    auto* library = dlopen ("libjack.so.0", RTLD_LAZY);

    if (library == nullptr)
        library = dlopen ("libjack.so", RTLD_LAZY);

    if (library == nullptr)
        return;

    for (const auto* name : { "jack_set_error_function", "jack_set_info_function" })
        if (auto* setter = reinterpret_cast<SetMessageFunction> (dlsym (library, name)))
            setter (dropMessage);
}
} // namespace

void JackLibraryMessages::silence()
{
    static const bool installed = (installQuietHandlers(), true);
    (void) installed;
}
} // namespace orbantis::platform
