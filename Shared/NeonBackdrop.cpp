#include "KnobPanel.h"

#include <cmath>

namespace vx
{
namespace
{
const juce::Colour kViolet { 0xffb45cffu };
constexpr float kIntensity = 0.55f;

// A soft round glow fading out over the radius.
void glow (juce::Graphics& g, juce::Rectangle<float> area, float x, float y, float radius, juce::Colour colour, float alpha)
{
    juce::ColourGradient gradient (colour.withAlpha (alpha), x, y, colour.withAlpha (0.0f), x + radius, y, true);
    gradient.addColour (0.5, colour.withAlpha (0.3f * alpha));
    g.setGradientFill (gradient);
    g.fillRect (area);
}

// A fan of wavy strands that all start at p1 and end at p2 and bulge apart in
// between; pairs of neighbours enclose faintly filled bands, strands 0 and 3
// are brighter accents with a wide soft halo.
void strands (juce::Graphics& g, juce::Point<float> p1, juce::Point<float> p2, float amplitude, float frequency,
              float phase, int count, float spread, float alpha)
{
    using juce::MathConstants;

    const auto d = p2 - p1;
    const float length = juce::jmax (1.0f, std::hypot (d.x, d.y));
    const juce::Point<float> normal (-d.y / length, d.x / length);

    const auto pointAt = [&] (int strand, float t) {
        const float s = count > 1 ? (float) strand / (float) (count - 1) : 0.0f;
        const float offset = (s - 0.5f) * spread;
        const float shift = 2.0f * s;
        const float envelope = std::pow (juce::jmax (0.0f, std::sin (MathConstants<float>::pi * t)), 1.3f);
        const float f = offset * envelope * (1.0f + 0.35f * std::sin (5.0f * t + shift))
            + amplitude * envelope * std::sin (0.9f * s + MathConstants<float>::twoPi * frequency * t + phase);
        return p1 + d * t + normal * f;
    };

    juce::ColourGradient bandFill (kCyan.withAlpha (0.1f * alpha), p1, kViolet.withAlpha (0.16f * alpha), p2, false);

    for (int i = 0; i + 1 < count; i += 2)
    {
        juce::Path band;
        band.startNewSubPath (pointAt (i, 0.0f));

        for (int k = 1; k <= 120; ++k)
            band.lineTo (pointAt (i, (float) k / 120.0f));

        for (int k = 120; k >= 0; --k)
            band.lineTo (pointAt (i + 1, (float) k / 120.0f));

        band.closeSubPath();
        g.setGradientFill (bandFill);
        g.fillPath (band);
    }

    const auto midColour = kCyan.interpolatedWith (kViolet, 0.35f);

    for (int j = 0; j < count; ++j)
    {
        juce::Path strand;
        strand.startNewSubPath (pointAt (j, 0.0f));

        for (int k = 1; k <= 160; ++k)
            strand.lineTo (pointAt (j, (float) k / 160.0f));

        const bool accent = j == 0 || j == 3;
        juce::ColourGradient gradient (kCyan.withAlpha ((accent ? 0.9f : 0.45f) * alpha), p1,
                                       kViolet.withAlpha ((accent ? 1.0f : 0.6f) * alpha), p2, false);
        gradient.addColour (0.45, midColour.withAlpha ((accent ? 1.0f : 0.5f) * alpha));

        if (accent)
        {
            auto halo = gradient;
            halo.multiplyOpacity (0.16f);
            g.setGradientFill (halo);
            g.strokePath (strand, juce::PathStrokeType (5.0f));
        }

        g.setGradientFill (gradient);
        g.strokePath (strand, juce::PathStrokeType (accent ? 1.3f : 0.7f));
    }
}

void renderNeon (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float x = area.getX();
    const float y = area.getY();
    const float w = area.getWidth();
    const float h = area.getHeight();
    const float right = area.getRight();
    const float bottom = area.getBottom();
    const float k = kIntensity;

    glow (g, area, x - 40.0f, bottom - 125.0f, 200.0f, kCyan, 0.18f * k);
    glow (g, area, x + 30.0f, bottom - 35.0f, 230.0f, kViolet, 0.32f * k);
    glow (g, area, right - 90.0f, y - 40.0f, 250.0f, kViolet, 0.24f * k);
    glow (g, area, right - 300.0f, y - 60.0f, 200.0f, kCyan, 0.08f * k);

    g.setGradientFill (juce::ColourGradient (kBg.withAlpha (0.0f), 0.0f, bottom - 44.0f, kBg, 0.0f, bottom - 2.0f, false));
    g.fillRect (juce::Rectangle<float> (x, bottom - 44.0f, w, 44.0f));

    strands (g, { x - 50.0f, bottom - 90.0f }, { x + 186.0f, bottom - 14.0f }, 10.0f, 0.62f, 2.5f, 6, 34.0f, 0.85f * k);
    strands (g, { right - 330.0f, y + 34.0f }, { right + 40.0f, y + 2.0f }, 11.0f, 1.0f, 0.3f, 6, 16.0f, 0.8f * k);

    // Darken the backdrop behind the logo column.
    juce::ColourGradient shade (kBg.withAlpha ((juce::uint8) 0xeb), x + 95.0f, y + h / 2.0f,
                                kBg.withAlpha (0.0f), x + 230.0f, y + h / 2.0f, true);
    shade.addColour (0.62, kBg.withAlpha ((juce::uint8) 0xcc));
    g.setGradientFill (shade);
    g.fillRect (area);
}
} // namespace

// The backdrop is rendered once at double resolution and reused until the
// editor's size changes; each repaint only draws the cached image. Where the
// editor is drawn one pixel to a screen pixel (the usual window size), the
// picture the paint makes of it, the scaled image over the background colour,
// is kept as well: a repaint then copies those pixels instead of scaling the
// large image down again (the meter's, thirty times a second).
void KnobPanel::setNeonBackdrop (bool)
{
    backdropCache = juce::Image();
    backdropAtScreenSize.clear();
    // clang-format off
    backdropPainter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        const int w = area.getWidth();
        const int h = area.getHeight();

        // A zero-sized image cannot exist: an empty area has no backdrop.
        if (w <= 0 || h <= 0)
            return;

        if (! (backdropCache.isValid() && backdropCache.getWidth() == 2 * w && backdropCache.getHeight() == 2 * h))
        {
            backdropCache = juce::Image (juce::Image::ARGB, 2 * w, 2 * h, true);
            juce::Graphics cacheGraphics (backdropCache);
            cacheGraphics.addTransform (juce::AffineTransform::scale (2.0f));
            renderNeon (cacheGraphics, area.toFloat());
            backdropAtScreenSize.clear();
        }

        // The paint has filled the area with kBg before the backdrop.
        const auto scaledDown = juce::AffineTransform::scale ((float) w / (float) backdropCache.getWidth(),
                                                              (float) h / (float) backdropCache.getHeight());
        backdropAtScreenSize.draw (g, area, kBg, [this, scaledDown] (juce::Graphics& layer)
                                   { layer.drawImageTransformed (backdropCache, scaledDown); });
    };
    // clang-format on

    repaint();
}
} // namespace vx
