// The framework's standalone entry (main) creates the application through this
// function. Compiled into the executable only, so that tests can link the application
// object without a second entry point.
#include "app/OrbantisStandaloneApp.h"
#include "audio_doctor/batch/SupervisedJob.h"
#include "platform/IsolatedChildProcess.h"

juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    // This program answers the job child's switch, so its batch jobs run in a child of itself.
    orbantis::audio_doctor::SupervisedJob::setChildExecutable (orbantis::platform::IsolatedChildProcess::getCurrentExecutable());
    return new orbantis::OrbantisStandaloneApp();
}
