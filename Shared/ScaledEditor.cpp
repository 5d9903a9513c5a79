#include "ScaledEditor.h"

#include "RegularFileRead.h"
#include "Theme.h"

#include <charconv>
#include <string>


namespace vx
{
namespace
{
constexpr int kBarHeight = 26;

// The first bytes of the scale file, only if it is a regular file: anything
// else (a FIFO, a device, a folder) reads as empty, which means 100 %.
std::string firstBytesOfScaleFile()
{
    constexpr size_t kMaxBytes = 64; // "100" with room for white space around it
    return readRegularFileStart (uiScaleFile(), kMaxBytes).bytes;
}

// The stored percentage: the leading decimal integer of the first bytes of the
// file after white space (and a UTF-8 byte order mark), with an optional sign;
// no digits give 0, and so do numbers too long for an int, which all mean
// 100 % anyway. Read from the bytes as they are, whatever the locale.
float readStoredScale()
{
    const auto bytes = firstBytesOfScaleFile();
    const char* first = bytes.data();
    const char* const last = first + bytes.size();

    if (bytes.rfind ("\xef\xbb\xbf", 0) == 0)
        first += 3;
    while (first != last && (*first == ' ' || (*first >= '\t' && *first <= '\r')))
        ++first;
    if (first != last && *first == '+')
        ++first;

    int percent = 0;
    if (std::from_chars (first, last, percent).ec != std::errc())
        percent = 0;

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

void releaseWindowContent (juce::AudioProcessor& processor)
{
    if (auto* window = dynamic_cast<ScaledEditor*> (processor.getActiveEditor()))
        window->releaseInnerEditor();
}

void ScaledEditor::releaseInnerEditor()
{
    inner.reset();
    scaleButton.setVisible (false);
    repaint();
}

void ScaledEditor::apply()
{
    if (inner == nullptr)
        return;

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
    // still resizes this window. The text goes to a new file that is renamed
    // over the path, so whatever was there (a FIFO, a link to a device) is
    // replaced, never opened. A folder there cannot be replaced, and JUCE
    // would retry the rename for half a second on this thread: skip it.
    const auto file = uiScaleFile();
    if (! file.isDirectory())
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (juce::String (juce::roundToInt (scale * 100.0f)));
    }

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
    if (child != nullptr && child == inner.get() && ! applying)
        apply();
}
} // namespace vx
