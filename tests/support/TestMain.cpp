#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// Every test binary runs with JUCE initialised on the main thread, which then
// acts as the message thread (components, timers and attachments need it).
int main (int argc, char** argv)
{
    // The tests start from the product's defaults whatever the user's shell
    // exports: VX_NEON would give every editor the neon backdrop. Tests of it
    // set it themselves.
    ::unsetenv ("VX_NEON");

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
