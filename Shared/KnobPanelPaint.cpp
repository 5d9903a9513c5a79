/*
 * Draws what lies behind the child controls, from back to front: background, optional backdrop,
 * logo, header, section headings, group frames and meter. Stored positions are in grid units, so
 * the drawing adds the same (190, 48) origin that resized() uses. Two things are shared with the
 * timer: paint records the latency it drew, and meterPicture supplies both what is painted and
 * what the timer compares to decide on a repaint.
 */
#include "KnobPanel.h"

namespace vx
{
namespace
{
juce::Colour withAlphaByte (juce::Colour colour, int alpha)
{
    // The cast selects the overload that takes 0 to 255 rather than the float one that takes 0 to
    // 1.
    return colour.withAlpha ((juce::uint8) alpha);
}

// At 48 kHz, 64 samples read "LATENCY 1.3 ms" and 512 read "LATENCY 11 ms", since decimals are
// dropped from 10 ms up. A sample rate of 0 gives 0.0 instead of a division by zero.
juce::String latencyText (int samples, double sampleRate)
{
    if (samples < 1)
        return "ZERO LATENCY";

    const double ms = sampleRate > 0.0 ? samples * 1000.0 / sampleRate : 0.0;
    return "LATENCY " + (ms >= 10.0 ? juce::String (juce::roundToInt (ms)) : juce::String (ms, 1)) + " ms";
}

// A knob followed only by switches gets a frame that is full height around
// the knob and narrows through two S-bends to a band around the switches.
bool isKnobWithSwitches (const juce::OwnedArray<KnobPanel::Control>& controls, int first, int last)
{
    // A single-cell group has no switches and gets the plain frame.
    if (first >= last || last >= controls.size() || controls[first]->slider == nullptr)
        return false;

    // A knob with a power button owns both a button and a slider, so it does not count as a
    // switch.
    for (int i = first + 1; i <= last; ++i)
        if (controls[i]->button == nullptr || controls[i]->slider != nullptr)
            return false;

    return true;
}

juce::Path knobWithSwitchesOutline (const KnobPanel::Control& c0, float x0, float y0, float right, float bottom)
{
    // The vertical centre of the switches as resized() places them: 48 for the origin, 18 for the
    // label, then half the rest. For a normal cell at y 0 that is 118, so the band runs from 72 to
    // 144.
    const auto m = (float) (c0.y + 66 + (c0.height - 18) / 2);
    const float bandTop = m - 46.0f;
    const float bandBottom = m + 26.0f;
    // The bend starts 8 px before the knob cell's right edge and ends 32 px into the next cell.
    const auto xs = (float) (c0.x + 286);
    const float xe = xs + 40.0f;
    const float xm = xs + 20.0f;

    juce::Path p;
    p.startNewSubPath (x0 + 8.0f, y0);
    p.lineTo (xs, y0);
    // Both control points share the middle x, which makes the curve leave and arrive horizontally.
    p.cubicTo (xm, y0, xm, bandTop, xe, bandTop);
    p.lineTo (right - 8.0f, bandTop);
    p.quadraticTo (right, bandTop, right, bandTop + 8.0f);
    p.lineTo (right, bandBottom - 8.0f);
    p.quadraticTo (right, bandBottom, right - 8.0f, bandBottom);
    p.lineTo (xe, bandBottom);
    p.cubicTo (xm, bandBottom, xm, bottom, xs, bottom);
    p.lineTo (x0 + 8.0f, bottom);
    p.quadraticTo (x0, bottom, x0, bottom - 8.0f);
    p.lineTo (x0, y0 + 8.0f);
    p.quadraticTo (x0, y0, x0 + 8.0f, y0);
    p.closeSubPath();
    return p;
}
} // namespace

void KnobPanel::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    const int leftColumn = juce::jmin (width, 190);

    g.fillAll (kBg);

    if (backdropPainter)
        backdropPainter (g, getLocalBounds());

    if (logo.isValid())
        g.drawImageWithin (logo, 12, 12, juce::jmax (0, leftColumn - 24), juce::jmax (0, height - 24),
                           juce::RectanglePlacement::centred);

    // Header: title, then the latency readout right after it.
    const juce::Font titleFont (juce::FontOptions (22.0f, juce::Font::bold));
    g.setColour (kCyan);
    g.setFont (titleFont);
    g.drawText (title, juce::Rectangle<int> (leftColumn + 8, 0, juce::jmax (0, width - leftColumn - 8), juce::jmin (height, 44)),
                juce::Justification::centredLeft, true);

    // Measured with the same font the title is drawn in; the readout starts 14 px after the title
    // ends.
    const float titleWidth = juce::GlyphArrangement::getStringWidth (titleFont, title);
    // Stored as it is drawn: the timer keeps repainting the header until this matches the
    // processor's latency.
    shownLatency = processor.getLatencySamples();
    g.setColour (withAlphaByte (kCream, 0x73));
    g.setFont (juce::FontOptions (10.5f, juce::Font::bold));
    g.drawText (latencyText (shownLatency, processor.getSampleRate()),
                juce::Rectangle<int> (leftColumn + 22 + juce::roundToInt (titleWidth), 15, 150, 14),
                juce::Justification::centredLeft, true);

    // Section headings with a hairline rule under each.
    const int gridWidth = columns * 104;

    for (const auto& section : sections)
    {
        g.setColour (kCyan);
        g.setFont (juce::FontOptions (15.0f, juce::Font::bold));
        g.drawText (section.title.toUpperCase(), juce::Rectangle<int> (196, section.y + 48, gridWidth - 12, 24),
                    juce::Justification::centredLeft, true);
        g.setColour (withAlphaByte (kCyan, 0x59));
        // The rule covers the last pixel row of the 24 px text box; the controls start 7 px below
        // it.
        g.fillRect (juce::Rectangle<int> (196, section.y + 71, gridWidth - 12, 1));
    }

    // Group frames.
    for (const auto& [first, last] : groups)
    {
        if (first < 0 || first >= controls.size() || last < first)
            continue;

        const auto& c0 = *controls[first];
        const auto& c1 = *controls[juce::jmin (last, controls.size() - 1)];
        const auto x0 = (float) (c0.x + 193);
        const auto y0 = (float) (c0.y + 47);
        // The width comes from the x positions alone and the height from the first cell, so a
        // group is drawn as one row. Four normal cells give 312 + 98 = 410 by 132, inset 3 px at
        // both ends.
        const auto frameWidth = (float) (c1.x - c0.x + 98);
        const auto frameHeight = (float) (c0.height + 10);

        juce::Path frame;

        if (isKnobWithSwitches (controls, first, last))
            frame = knobWithSwitchesOutline (c0, x0, y0, x0 + frameWidth, y0 + frameHeight);
        else
            frame.addRoundedRectangle (x0, y0, frameWidth, frameHeight, 8.0f);

        g.setColour (withAlphaByte (kCyan, 0x08));
        g.fillPath (frame);
        g.setColour (withAlphaByte (kCyan, 0x2e));
        g.strokePath (frame, juce::PathStrokeType (1.0f));
    }

    // Output meter.
    const auto m = meterBounds.toFloat();
    g.setColour (kPanel);
    g.fillRoundedRectangle (m, 4.0f);

    // Computed afresh rather than taken from requestedMeter, so a repaint for another reason also
    // shows the current value.
    const auto picture = meterPicture();
    g.setColour (kCyan);

    if (picture.fromBottom)
    {
        // A fraction of 0.25 on a 200 px meter puts the top 150 px down and leaves a 50 px bar.
        const float top = m.getY() + (1.0f - picture.fraction) * m.getHeight();
        g.fillRoundedRectangle ({ m.getX(), top, m.getWidth(), juce::jmax (0.0f, m.getBottom() - top) }, 4.0f);
    }
    else
    {
        g.fillRoundedRectangle ({ m.getX(), m.getY(), m.getWidth(), juce::jmax (0.0f, picture.fraction * m.getHeight()) }, 4.0f);
    }

    g.setColour (kCream);
    g.setFont (juce::FontOptions (12.0f));
    // The captions reach 24 px to each side and 18 px above and below the bar. They must stay
    // within the 30 by 22 px margin that the timer repaints.
    const int captionWidth = juce::jmax (0, meterBounds.getWidth() + 48);
    g.drawText (picture.labelText, juce::Rectangle<int> (meterBounds.getX() - 24, meterBounds.getBottom() + 2, captionWidth, 16),
                juce::Justification::centred, true);
    g.drawText (picture.valueText, juce::Rectangle<int> (meterBounds.getX() - 24, meterBounds.getY() - 18, captionWidth, 16),
                juce::Justification::centred, true);
}

KnobPanel::MeterPicture KnobPanel::meterPicture() const
{
    MeterPicture picture;
    // A meterValue of 15 on a range of 60 fills a quarter; a range of 0 or less shows an empty
    // bar.
    picture.fraction = meterRange > 0.0f ? juce::jlimit (0.0f, 1.0f, meterValue / meterRange) : 0.0f;
    picture.fromBottom = meterFromBottom;
    // The value is kept positive and shown negated, so 6 reads "-6.0 dB".
    picture.valueText = juce::String (-meterValue, 1) + " dB";
    picture.labelText = outLabel;

    // The owner's text replaces the value caption up to the first line break, and what follows
    // replaces the label. Without a line break the label stays outLabel.
    if (meterText)
    {
        const auto text = meterText();
        picture.valueText = text.upToFirstOccurrenceOf ("\n", false, false);

        if (text.containsChar ('\n'))
            picture.labelText = text.fromFirstOccurrenceOf ("\n", false, false);
    }

    return picture;
}

// Nothing is drawn over the children: the editor creates no knob overlays.
void KnobPanel::paintOverChildren (juce::Graphics&) {}
} // namespace vx
