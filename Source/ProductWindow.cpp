#include "ProductWindow.h"

#include "KnobPanel.h"
#include "ProductEditor.h"
#include "ProductTheme.h"
#include "ScaledEditor.h"

#include <algorithm>

juce::AudioProcessorEditor* createProductWindow (juce::AudioProcessor& processor,
                                                 juce::AudioProcessorValueTreeState& parameters,
                                                 const PublishedValues& published)
{
    // The knob panel's layout: the bypass in its header, the voice count as a
    // combo box, then a knob or a switch per parameter.
    const juce::StringArray layoutItems { "!bypass", "=voices", "detune", "timing", "width",
                                          "lowcut", "doubles", "dry", "out" };

    // -60 dBFS is an empty bar, 0 dBFS a full one; the painter clamps overs.
    auto meterSource = [&published] { return std::max (0.0f, 60.0f + published.outLevelDb.load()); };

    auto knobPanel = std::make_unique<vx::KnobPanel> (processor, parameters, layoutItems, "Doubler", "Out",
                                                      std::move (meterSource), 60.0f,
                                                      std::function<juce::String()> {});
    knobPanel->meterFromBottom = true;

    // Without a caption source the meter would print its bar value negated,
    // -(60 + level): -57.3 dB for an output peaking at -2.7 dBFS. Print the
    // level the bar stands for instead.
    knobPanel->meterText = [panel = knobPanel.get()] { return juce::String (panel->meterValue - 60.0f, 1) + " dB"; };

    for (auto* control : knobPanel->controls)
    {
        if (control->paramId == "width" && control->slider != nullptr)
        {
            control->slider->setColour (juce::Slider::rotarySliderFillColourId, kPurple);
            control->label.setColour (juce::Label::textColourId, kPurple);
            control->slider->repaint();
        }
    }

    return new vx::ScaledEditor (processor, new ProductEditor (processor, parameters, published, std::move (knobPanel)));
}
