#pragma once

#include "DoublerScreen.h"
#include "KnobPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The product editor: the doubler screen in a 200-pixel strip above the knob
// panel. The panel keeps the size it gave itself; this editor only places it
// below the screen. The scaled window (vx::ScaledEditor) shows it to the host.
class ProductEditor final : public juce::AudioProcessorEditor
{
public:
    ProductEditor (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters,
                   const PublishedValues& published, std::unique_ptr<vx::KnobPanel> knobPanel);
    ~ProductEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    static constexpr int kScreenHeight = 200;

    // The screen dies first, then the knob panel (whose tick no longer reaches it).
    std::unique_ptr<vx::KnobPanel> knobPanel;
    DoublerScreen screen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductEditor)
};
