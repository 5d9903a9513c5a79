#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vx
{
// The file that remembers the window size between openings: the percentage
// 100, 85 or 75 in plain digits. It need not exist.
juce::File uiScaleFile();

// The rule for a processor destroyed while its window is still open (a host
// may do that: a track deleted with the window open, a VST3 host releasing
// the component before the view): the window's content reads the processor,
// so it goes first. The processor's destructor calls this, which deletes the
// content of its open scaled window, if any, while the processor still
// exists. (JUCE's VST3 view does its part by keeping the processor alive
// until the view goes: tools/juce-patches.)
void releaseWindowContent (juce::AudioProcessor& processor);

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

    // Deletes the wrapped editor (see releaseWindowContent). The window then
    // shows its background only, and nothing in it touches the processor again.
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
