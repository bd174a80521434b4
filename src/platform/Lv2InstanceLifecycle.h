#pragma once

#include <string>

namespace orbantis::platform
{
// The URI of the plug-in whose LV2 instance in this process has this handle, as the plug-in's
// own descriptor gives it (with its fragment: ".../fil4#stereo"); empty for a handle that no
// instance the framework's LV2 host made has. Any thread.
std::string lv2PluginUriOfInstance (const void* handle);
} // namespace orbantis::platform
