#pragma once

namespace orbantis::platform
{
// The framework's JACK device type opens a client of the JACK library whenever a device
// manager scans its devices. Without a running JACK server that library prints each failed
// connection attempt ("Cannot connect to server socket ...") on standard error, in every
// process and for every scan. Called before the first scan, this gives the library handlers
// that drop its error and information lines; a device the framework then opens installs its
// own handler. Nothing happens when the library is not installed.
//
// Linux form: the library is opened with dlopen, as the framework opens it, and its
// jack_set_error_function and jack_set_info_function are called once per process.
class JackLibraryMessages
{
public:
    static void silence();
};
} // namespace orbantis::platform
