#include "Processor.h"

// Called by the plug-in wrapper once per instance; the wrapper owns the result.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DoublerProcessor();
}
