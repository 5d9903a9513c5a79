/*
 * Answers the wrapper's questions about states and sample rates with the product's own state
 * reader and engine limits.
 */
#include "ClapSupport.h"

#include "DoublerConstants.h"
#include "SavedState.h"

#include <limits>

bool clapJuceExtensionAcceptsState (const void* data, size_t size)
{
    // Checked first, as the cast to int below cannot hold more.
    if (size > (size_t) std::numeric_limits<int>::max())
        return false;

    std::unique_ptr<juce::XmlElement> state;
    return savedstate::read (data, (int) size, state).wasOk();
}

size_t clapJuceExtensionLargestState()
{
    return (size_t) 4 << 20;
}

bool clapJuceExtensionAcceptsSampleRate (double sampleRate)
{
    return engine::isRenderableSampleRate (sampleRate);
}
