// Entry point of every test executable: the framework is initialised once (message
// manager on this thread, so tests may post and dispatch messages) before GoogleTest runs.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
