#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vx
{
// The product family's look-and-feel: raised or flat gradient buttons, a
// power-symbol button, rounded combo boxes and the shaded rotary knob.
// Everything else is LookAndFeel_V4's, with the palette of Theme.h.
//
// Buttons pick a variant through their component properties: "vxFlat" draws a
// flat face, "vxPower" puts a power symbol before the text. Only the presence
// of the property counts, not its value.
class Look final : public juce::LookAndFeel_V4
{
public:
    Look();
    ~Look() override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawButtonText (juce::Graphics& g, juce::TextButton& button,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Look)
};
} // namespace vx
