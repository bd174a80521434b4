// The framework's standalone entry (main) creates the application through this
// function. Compiled into the executable only, so that tests can link the application
// object without a second entry point.
#include "app/OrbantisStandaloneApp.h"
#include "audio_doctor/batch/SupervisedJob.h"
#include "audio_doctor/plugins/SupervisedRender.h"
#include "platform/FreedMemory.h"
#include "platform/IsolatedChildProcess.h"

juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    // Before the framework starts its threads: plug-in editors' threads must not leave an arena
    // behind each.
    orbantis::platform::FreedMemory::shareFewArenas();

    // This program answers the job and render children's switches, so its batch jobs and the
    // workbench's renders run in a child of itself.
    const auto self = orbantis::platform::IsolatedChildProcess::getCurrentExecutable();
    orbantis::audio_doctor::SupervisedJob::setChildExecutable (self);
    orbantis::audio_doctor::SupervisedRender::setChildExecutable (self);
    return new orbantis::OrbantisStandaloneApp();
}
