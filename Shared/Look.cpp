/*
 * Paints buttons, combo boxes and rotary sliders from plain shapes and gradients, sized afresh on
 * every call from the bounds passed in or the component's size. The constructor fills the colour
 * table; the button and combo box methods look most colours up through the component, so a colour
 * set on one component overrides the table. Other accents come straight from the palette
 * constants. A button is painted in two calls, face then text, and each checks its own component
 * property to choose its variant. The drawing methods keep nothing between calls.
 */
#include "Look.h"

#include "Theme.h"

namespace vx
{
namespace
{
// The rounded caps carry a stroke half its thickness past each end of the path, so a 5-pixel arc
// ends 2.5 pixels beyond its angle.
juce::PathStrokeType roundStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

// Replaces the colour's alpha instead of multiplying it, with 255 as opaque. The cast is needed
// because withAlpha takes either a uint8 or a float, and a plain int would be ambiguous.
juce::Colour withAlphaByte (juce::Colour colour, int alpha)
{
    return colour.withAlpha ((juce::uint8) alpha);
}
} // namespace

Look::Look()
{
    setColour (juce::Slider::textBoxTextColourId, kCream);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::textColourId, kCream);
    setColour (juce::ComboBox::backgroundColourId, kPanel);
    setColour (juce::ComboBox::textColourId, kCream);
    setColour (juce::ComboBox::outlineColourId, withAlphaByte (kCyan, 0x80));
    setColour (juce::ComboBox::arrowColourId, kCyan);
    setColour (juce::PopupMenu::backgroundColourId, kPanel);
    setColour (juce::PopupMenu::textColourId, kCream);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, withAlphaByte (kCyan, 0x4c));
    setColour (juce::TextButton::buttonColourId, kPanel);
    setColour (juce::TextButton::buttonOnColourId, kCyan);
    setColour (juce::TextButton::textColourOffId, kCream);
    // A toggled button's face turns from kPanel to kCyan, so its text changes from kCream to kBg
    // along with it.
    setColour (juce::TextButton::textColourOnId, kBg);
    setColour (juce::ComboBox::buttonColourId, kPanel);
}

Look::~Look() = default;

//==============================================================================
void Look::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                 bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const bool toggled = button.getToggleState();
    // Halves the opacity of the face only; outlines, shadow and gloss keep their strength on a
    // disabled button.
    const float enabledFactor = button.isEnabled() ? 1.0f : 0.5f;

    if (button.getProperties().contains ("vxFlat"))
    {
        // The 0.7-pixel outline is centred on this edge and reaches 0.35 pixels outwards, so the
        // 0.75 inset keeps it from being cut off at the component's border. A 100-pixel width
        // gives 98.5; the jmax stops tiny buttons from going negative.
        const juce::Rectangle<float> b (0.75f, 0.75f, juce::jmax (0.0f, w - 1.5f), juce::jmax (0.0f, h - 1.5f));
        auto fill = backgroundColour.withMultipliedAlpha (enabledFactor);

        if (shouldDrawButtonAsDown)
            fill = fill.brighter (0.12f);
        else if (shouldDrawButtonAsHighlighted)
            fill = fill.brighter (0.06f);

        g.setColour (fill);
        g.fillRoundedRectangle (b, 6.0f);
        g.setColour (toggled ? withAlphaByte (juce::Colours::white, 0x59) : withAlphaByte (kCream, 0x52));
        g.drawRoundedRectangle (b, 6.0f, 0.7f);
        return;
    }

    // The height gives up 2 pixels where the width gives up 1, leaving room below for the shadow.
    // At h = 24 the face spans 0.5 to 22.5 and the shadow, one pixel lower, ends at 23.5.
    const juce::Rectangle<float> b (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 2.0f));
    // Capped at half the height so that the corners cannot overlap: a 10-pixel button has an
    // 8-pixel face and a radius of 4.
    const float r = juce::jmin (6.0f, b.getHeight() * 0.5f);

    auto base = backgroundColour.withMultipliedAlpha (enabledFactor);

    if (shouldDrawButtonAsHighlighted && ! shouldDrawButtonAsDown)
        base = base.brighter (0.08f);

    // A pressed button loses its shadow and its face sinks half a pixel, which together read as
    // being pushed in.
    if (! shouldDrawButtonAsDown)
    {
        g.setColour (withAlphaByte (juce::Colours::black, 0x61));
        g.fillRoundedRectangle (b.translated (0.0f, 1.0f), r);
    }

    const auto face = shouldDrawButtonAsDown ? b.translated (0.0f, 0.5f) : b;
    auto top = base.brighter (toggled ? 0.14f : 0.13f);
    auto bottom = base.darker (toggled ? 0.14f : 0.2f);

    // Dark above light makes the pressed face look hollow instead of raised.
    if (shouldDrawButtonAsDown)
        std::swap (top, bottom);

    g.setGradientFill (juce::ColourGradient (top, 0.0f, face.getY(), bottom, 0.0f, face.getBottom(), false));
    g.fillRoundedRectangle (face, r);

    if (! shouldDrawButtonAsDown)
    {
        // Only the top band of an inner outline shows: a thin gloss line.
        juce::Graphics::ScopedSaveState state (g);
        // The band is as tall as the corner radius but at least 2 pixels, so a very flat button
        // still gets its gloss. The saved state lifts this clip at the end of the block, before
        // the full outline is drawn.
        g.reduceClipRegion (juce::roundToInt (face.getX()), juce::roundToInt (face.getY()),
                            juce::roundToInt (face.getWidth()), juce::roundToInt (juce::jmax (2.0f, r)));
        g.setColour (withAlphaByte (juce::Colours::white, toggled ? 0x38 : 0x12));
        g.drawRoundedRectangle (face.reduced (0.6f), r, 1.0f);
    }

    // Buttons share the combo box outline colour, so changing that entry affects both. A toggled
    // button gets a fully transparent outline.
    g.setColour (button.findColour (juce::ComboBox::outlineColourId).withMultipliedAlpha (toggled ? 0.0f : 1.0f));
    g.drawRoundedRectangle (face, r, 1.0f);
}

void Look::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    if (! button.getProperties().contains ("vxPower"))
    {
        juce::LookAndFeel_V2::drawButtonText (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const bool toggled = button.getToggleState();

    // Ring diameter: 13 pixels at most, less on low buttons to keep 10 pixels free vertically. A
    // height of 24 gives 13, a height of 20 gives 10.
    const float s = juce::jmin (h - 10.0f, 13.0f);
    const float q = s / 2.0f;
    const float cx = 9.0f + q;
    const float cy = h / 2.0f + 0.5f;

    // Power symbol: a ring open at twelve o'clock with a stem through the gap.
    g.setColour (toggled ? juce::Colours::white : kCyan);
    juce::Path ring;
    // Arc angles run clockwise from twelve o'clock in radians. Stopping 0.62 short on both sides
    // leaves a gap of 1.24 radians, about 71 degrees, centred at the top.
    ring.addCentredArc (cx, cy, q, q, 0.0f, 0.62f, juce::MathConstants<float>::twoPi - 0.62f, true);
    g.strokePath (ring, roundStroke (1.6f));
    g.drawLine (cx, cy - q - 1.5f, cx, cy - 0.5f, 1.6f);

    g.setColour (button.findColour (toggled ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId));
    g.setFont (getTextButtonFont (button, button.getHeight()));
    // The text is centred in the space right of the ring, not in the whole button. With s = 13 the
    // ring ends at x = 22 and the text starts at 25; 5 pixels stay free on the right, so a
    // 100-pixel button leaves 70 for text.
    const juce::Rectangle<float> textArea (s + 12.0f, 0.0f,
                                           juce::jmax (0.0f, juce::jmax (0.0f, w - (s + 12.0f)) - 5.0f), h);
    g.drawText (button.getButtonText(), textArea, juce::Justification::centred, true);
}

// The pressed flag and the button rectangle are ignored: the arrow sits at a fixed distance from
// the right edge, and an open box looks like a closed one.
void Look::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto w = (float) width;
    const auto h = (float) height;
    const juce::Rectangle<float> b (0.75f, 0.75f, juce::jmax (0.0f, w - 1.5f), juce::jmax (0.0f, h - 1.5f));

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (b, 5.0f);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (b, 5.0f, 0.7f);

    const float ax = w - 15.0f;
    const float ay = h / 2.0f;
    juce::Path arrow;
    arrow.startNewSubPath (ax - 4.0f, ay - 2.0f);
    arrow.lineTo (ax, ay + 2.0f);
    arrow.lineTo (ax + 4.0f, ay - 2.0f);

    // Only the arrow shows the enabled state, at about 90 % opacity against 20 % when disabled.
    // The alpha of the looked-up colour is overwritten, so a translucent arrow colour has no
    // effect.
    g.setColour (withAlphaByte (box.findColour (juce::ComboBox::arrowColourId), box.isEnabled() ? 0xe6 : 0x33));
    g.strokePath (arrow, roundStroke (1.5f));
}

// Paints back to front: shadow, track, value arc, body, cap, rim, pointer. Each layer covers part
// of the one before, so the order matters.
void Look::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                             float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const juce::Rectangle<float> area ((float) x + 6.0f, (float) y + 6.0f,
                                       juce::jmax (0.0f, (float) width - 12.0f),
                                       juce::jmax (0.0f, (float) height - 12.0f));
    const float d = juce::jmin (area.getWidth(), area.getHeight());
    const float cx = area.getCentreX();
    const float cy = area.getCentreY();
    // Leaves room for the track around the body. An 80-pixel square gives d = 68 and a body radius
    // of 23; the track's 5-pixel stroke, centred at 31, starts at 28.5, a gap of 5.5 pixels.
    const float radius = (d - 22.0f) / 2.0f;
    // Linear between the two end angles, with zero at the top: from 1.25 pi to 2.75 pi, a position
    // of 0.5 gives 2 pi, straight up.
    const float angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    // Drop shadow below the body.
    {
        const float shadowRadius = radius + 8.0f;
        const float shadowY = cy + 3.5f;
        juce::ColourGradient shadow (withAlphaByte (juce::Colours::black, 0x99), cx, shadowY,
                                     juce::Colours::transparentBlack, cx, shadowY + shadowRadius, true);
        // Out-of-range stops would be clamped by the gradient anyway; clamping
        // here keeps tiny knobs free of debug assertions.
        shadow.addColour (juce::jlimit (0.0, 1.0, (double) (radius / shadowRadius * 0.92f)),
                          withAlphaByte (juce::Colours::black, 0x73));
        g.setGradientFill (shadow);
        g.fillEllipse (cx - shadowRadius, shadowY - shadowRadius, 2.0f * shadowRadius, 2.0f * shadowRadius);
    }

    // Track and value arc.
    const float trackRadius = d / 2.0f - 3.0f;
    juce::Path track;
    track.addCentredArc (cx, cy, trackRadius, trackRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (kPanel.brighter (0.25f));
    g.strokePath (track, roundStroke (5.0f));

    juce::Path value;
    value.addCentredArc (cx, cy, trackRadius, trackRadius, 0.0f, rotaryStartAngle, angle, true);
    // Asks whether this slider itself was given a fill colour. Calling findColour alone would fall
    // back to the look-and-feel's own entry and never reach kCyan.
    g.setColour (slider.isColourSpecified (juce::Slider::rotarySliderFillColourId)
                     ? slider.findColour (juce::Slider::rotarySliderFillColourId)
                     : kCyan);
    g.strokePath (value, roundStroke (5.0f));

    // Body.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4a546cu), cx, cy - radius,
                                             juce::Colour (0xff07090du), cx, cy + radius, false));
    g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);

    // Cap, lit from the upper left.
    const float inset = juce::jmax (0.11f * radius, 2.0f);
    const float capDiameter = juce::jmax (0.0f, 2.0f * radius - 2.0f * inset);
    const float c = capDiameter / 2.0f;
    {
        // The second point only sets the gradient's radius, about 1.84 c. The centre lies 0.68 c
        // up and left, so the far edge of the cap, 1.68 c away, stays just short of pure kBg.
        juce::ColourGradient cap (juce::Colour (0xff353d52u), cx - 0.4f * c, cy - 0.55f * c,
                                  kBg, cx + 0.5f * c, cy + 1.05f * c, true);
        cap.addColour (0.55, juce::Colour (0xff1c2130u));
        g.setGradientFill (cap);
        g.fillEllipse (cx - radius + inset, cy - radius + inset, capDiameter, capDiameter);
    }

    // Rim light at the top, rim shade at the bottom.
    const float rimRadius = c - 0.8f;
    juce::Path rimLight;
    rimLight.addCentredArc (cx, cy, rimRadius, rimRadius, 0.0f, -1.25f, 1.25f, true);
    g.setColour (withAlphaByte (juce::Colours::white, 0x29));
    g.strokePath (rimLight, juce::PathStrokeType (1.2f));

    juce::Path rimShade;
    // Centred on pi, which is six o'clock, and reaching 1.1 radians to either side.
    rimShade.addCentredArc (cx, cy, rimRadius, rimRadius, 0.0f,
                            juce::MathConstants<float>::pi - 1.1f, juce::MathConstants<float>::pi + 1.1f, true);
    g.setColour (withAlphaByte (juce::Colours::black, 0x59));
    g.strokePath (rimShade, juce::PathStrokeType (1.2f));

    // Pointer with its shadow, built pointing up and rotated into place.
    const auto toKnob = juce::AffineTransform::rotation (angle).translated (cx, cy);

    juce::Path pointerShadow;
    // Surrounds the pointer by 1 pixel at both ends and 1.1 at the sides. With c = 20 the shadow
    // runs from -18 to -6 and the pointer from -17 to -7.
    pointerShadow.addRoundedRectangle (-2.6f, -(c - 2.0f), 5.2f, 2.0f + c / 2.0f, 2.6f);
    g.setColour (withAlphaByte (juce::Colours::black, 0x73));
    g.fillPath (pointerShadow, toKnob);

    juce::Path pointer;
    pointer.addRoundedRectangle (-1.5f, -(c - 3.0f), 3.0f, c / 2.0f, 1.5f);
    g.setColour (kCream);
    // The rotation shares the arcs' zero and direction, so the pointer lines up with the end of
    // the value arc.
    g.fillPath (pointer, toKnob);
}
} // namespace vx
