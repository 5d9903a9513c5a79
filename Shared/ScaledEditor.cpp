#include "ScaledEditor.h"

#include "Theme.h"

#include <cerrno>
#include <cstdlib>

namespace vx
{
namespace
{
constexpr int kBarHeight = 26;

// The stored percentage: the leading decimal integer of the trimmed text, with
// the usual optional sign; no digits give 0. strtol saturates instead of
// overflowing on absurdly long numbers, which all mean 100 % anyway.
float readStoredScale()
{
    const auto text = uiScaleFile().loadFileAsString().trim();
    const long percent = std::strtol (text.toRawUTF8(), nullptr, 10);

    if (percent == 85)
        return 0.85f;
    if (percent == 75)
        return 0.75f;
    return 1.0f;
}

// 100 % -> 85 % -> 75 % -> 100 %.
float nextScale (float scale)
{
    if (scale > 0.9f)
        return 0.85f;
    if (scale > 0.8f)
        return 0.75f;
    return 1.0f;
}
} // namespace

juce::File uiScaleFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile ("Tollervane")
        .getChildFile ("window-size.txt");
}

ScaledEditor::ScaledEditor (juce::AudioProcessor& processorToEdit, juce::AudioProcessorEditor* innerEditor)
    : juce::AudioProcessorEditor (processorToEdit), inner (innerEditor)
{
    jassert (inner != nullptr);
    addAndMakeVisible (*inner);

    scaleButton.setColour (juce::TextButton::buttonColourId, kPanel);
    scaleButton.setColour (juce::TextButton::textColourOffId, kCream.withAlpha ((juce::uint8) 0xb2));
    scaleButton.setTooltip ("Window size");
    scaleButton.onClick = [this] { stepScale(); };
    addAndMakeVisible (scaleButton);

    scale = readStoredScale();
    apply();
}

ScaledEditor::~ScaledEditor() = default;

void ScaledEditor::apply()
{
    applying = true;

    inner->setTopLeftPosition (0, 0);
    // The inner editor keeps its own size and is drawn scaled below the bar.
    inner->setTransform (juce::AffineTransform (scale, 0.0f, 0.0f, 0.0f, scale, (float) kBarHeight));

    scaleButton.setButtonText (juce::String (juce::roundToInt (scale * 100.0f)) + "%");

    setSize (juce::roundToInt ((float) inner->getWidth() * scale),
             juce::roundToInt ((float) inner->getHeight() * scale) + kBarHeight);

    scaleButton.toFront (false);

    applying = false;
}

void ScaledEditor::stepScale()
{
    scale = nextScale (scale);

    // The size is only remembered when the file can be written; a failure
    // still resizes this window.
    const auto file = uiScaleFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithText (juce::String (juce::roundToInt (scale * 100.0f)));

    apply();
}

void ScaledEditor::paint (juce::Graphics& g)
{
    g.fillAll (kBg);
    g.setColour (kCream.withAlpha ((juce::uint8) 0x0f));
    g.fillRect (0, kBarHeight - 1, getWidth(), 1);
}

void ScaledEditor::resized()
{
    scaleButton.setBounds (getWidth() - 50, 4, 44, 18);
}

void ScaledEditor::childBoundsChanged (juce::Component* child)
{
    if (child == inner.get() && ! applying)
        apply();
}
} // namespace vx
