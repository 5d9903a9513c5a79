#include "Entry.h"
#include "Processor.h"
#include "ScaledEditor.h"

// Called by the plug-in wrapper once per instance; the wrapper owns the result.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DoublerProcessor();
}

juce::AudioProcessorEditor* createScaledWindow (juce::AudioProcessor& processor,
                                                std::unique_ptr<juce::AudioProcessorEditor> productEditor)
{
    return new vx::ScaledEditor (processor, productEditor.release());
}

void releaseScaledWindowContent (juce::AudioProcessorEditor* window)
{
    if (auto* scaled = dynamic_cast<vx::ScaledEditor*> (window))
        scaled->releaseInnerEditor();
}
