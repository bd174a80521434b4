// The framework's standalone entry (main) creates the application through this
// function. Compiled into the executable only, so that tests can link the application
// object without a second entry point.
#include "app/OrbantisStandaloneApp.h"

JUCE_CREATE_APPLICATION_DEFINE (orbantis::OrbantisStandaloneApp)
