// Entry point of every test executable: the framework is initialised once (message
// manager on this thread, so tests may post and dispatch messages) before GoogleTest runs.
// Started as the plug-in scanner's or trial child (--kestrin-plugin-scan, --kestrin-plugin-trial)
// or as a workbench render's child (--doctor-render-child),
// a test program does what the application does instead of running tests, so that the
// catalogue's inspections and test runs use the real child protocol with the test program as
// "this executable". The file choosers are the framework's own, which the tests drive; a
// chooser test switches the desktop's dialog on.
#include "audio_doctor/plugins/ScanChild.h"
#include "audio_doctor/plugins/SupervisedRender.h"
#include "platform/FileChooserDialog.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstring>

#include <X11/Xlib.h>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    orbantis::platform::FileChooserDialog::desktopDialogsEnabled = false;

    // The trial child opens the plug-in's editor: with the X error tolerance the framework
    // gives the application (a bare test display lacks the window manager's atoms).
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], kestrin::plugins::ScanChild::trialSwitch) == 0)
            XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    if (const auto exitCode = kestrin::plugins::ScanChild::runIfRequested (argc, argv))
        return *exitCode;

    if (const auto exitCode = orbantis::audio_doctor::SupervisedRender::runChildIfRequested (
            juce::StringArray (argv + 1, argc - 1)))
        return *exitCode;

    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
