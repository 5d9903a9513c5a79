#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vx
{
// The file that remembers the window size between openings: the percentage
// 100, 85 or 75 in plain digits. It need not exist.
juce::File uiScaleFile();

// The editor the host receives: shows any editor at 100 %, 85 % or 75 % under
// a 26-pixel bar whose single button steps through the three sizes and
// remembers the choice in uiScaleFile().
class ScaledEditor final : public juce::AudioProcessorEditor
{
public:
    // Takes ownership of inner.
    ScaledEditor (juce::AudioProcessor& processor, juce::AudioProcessorEditor* inner);
    ~ScaledEditor() override;

    // Lays the wrapper out for the current scale and resizes the window.
    void apply();

    // For a processor that is being destroyed while its window is open (a
    // host may do that): deletes the wrapped editor, whose parts read the
    // processor, while the processor still exists. The window then shows its
    // background only, and nothing in it touches the processor again.
    void releaseInnerEditor();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

private:
    void stepScale();

    std::unique_ptr<juce::AudioProcessorEditor> inner;
    juce::TextButton scaleButton;
    float scale = 1.0f;
    bool applying = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaledEditor)
};
} // namespace vx
