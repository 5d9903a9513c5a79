#pragma once

#include <juce_events/juce_events.h>

// JUCE's own step of the message loop (the one MessageManager::runDispatchLoop
// uses). MessageManager::runDispatchLoopUntil is compiled only with modal loops
// permitted, which the plug-in does not enable, so tests call the step directly.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace vxtest
{
// Runs the message loop on this (the message) thread for about the given time:
// timers fire, async updates and posted messages are delivered.
inline void runMessageLoop (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    do
    {
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounterHiRes() < end);
}
} // namespace vxtest
