#pragma once

namespace orbantis::platform
{
// Holds the framework's LV2 host to the UIs that actually opened.
//
// The host hands a plug-in's UI the plug-in's URI without its fragment (".../fil4#stereo"
// reaches the UI as ".../fil4"), so the UIs of bundles that describe several plug-ins
// refuse to open; and when a UI's instantiate gives no UI, the host goes on and calls the
// UI's idle, port-event, resize and options functions with a null handle, which crashes the
// UI library and the whole process with it.
//
// The host finds a UI's descriptor with dlsym ("lv2ui_descriptor"), so the linker routes its
// calls of dlsym here (--wrap, see cmake/OrbantisFramework.cmake). The host then gets a copy
// of each UI descriptor whose functions stand in between: instantiate hands the UI the full
// URI of the plug-in instance it is made for (the instance the host gives it through the
// instance-access feature), and every call for a UI that did not open, or has been cleaned
// up, is dropped. Every UI gets such a copy, however many UIs its library describes (LSP's
// describes 134) and however often the library is loaded again: the host never holds a UI's
// own descriptor, which would hand the UI a cut URI and the host's calls for a UI it did not
// make. Other look-ups pass through untouched.
//
// A UI library the host looks up stays loaded for the life of the process, although the host
// unloads it with each plug-in instance: UIs that register GLib types (pango through cairo,
// GTK) crash or hang when they are loaded a second time, so every later editor of the plug-in
// opens the library already there. And the X server connections a UI leaves open when its
// cleanup has run serve the next UIs of its library (Lv2UiDisplays).
class Lv2UiGuard
{
public:
    // How many LV2 UIs of this process gave no UI when they were instantiated: a caller that
    // reads it before and after making a plug-in's editor knows whether the plug-in's own UI
    // opened. Any thread.
    static int getFailedInstantiationCount() noexcept;
};
} // namespace orbantis::platform
