/*
 * Draws the voice display from a Frame, a snapshot of the parameters and the engine's published
 * values. tick() reads a new snapshot, asks for a repaint of the rows where it differs from the
 * one in `shown`, and stores it. paint() draws the stored snapshot over the still layer, or first
 * takes a live one when the whole screen is painted or the stored one does not fit. Positions in a
 * Frame hold only for the size it was read at, so it is compared and drawn only at that size.
 */
#include "DoublerScreen.h"

#include "ProductTheme.h"
#include "Theme.h"

#include <algorithm>
#include <cmath>

DoublerScreen::DoublerScreen (juce::AudioProcessorValueTreeState& parameterTree, const PublishedValues& publishedValues)
    : parameters (parameterTree), published (publishedValues)
{
    setOpaque (true); // the background layer covers it
}

void DoublerScreen::paint (juce::Graphics& g)
{
    const auto layout = Layout::of (getWidth(), getHeight());

    // A paint of the whole screen shows the values of this moment. A paint
    // of a part shows the frame the timer last asked for: the parts around
    // it show that frame too, and the values may have moved on since.
    if (! shown.has_value() || ! shown->fits (getWidth(), getHeight())
        || g.getClipBounds().contains (getLocalBounds()))
    {
        auto live = read (layout);

        // Outside this paint (a snapshot, say) the screen may still show
        // the frame before: bring those parts up to date too.
        if (shown.has_value() && shown->fits (getWidth(), getHeight()) && ! (*shown == live))
            repaintChanges (layout, *shown, live);

        shown = std::move (live);
    }

    drawBackground (g, layout);
    // `shown` holds a frame by now: an empty one takes the branch above.
    draw (g, layout, *shown);
}

void DoublerScreen::tick()
{
    const auto layout = Layout::of (getWidth(), getHeight());
    auto next = read (layout);

    if (shown.has_value() && shown->fits (getWidth(), getHeight()))
    {
        if (*shown == next)
            return;

        repaintChanges (layout, *shown, next);
    }
    else
    {
        // With no earlier frame, or one laid out for another size, there are no old positions to
        // compare, so the whole screen is asked for.
        repaint();
    }

    // Stored last, because repaintChanges() needs the old frame to cover the places things have
    // left.
    shown = std::move (next);
}

DoublerScreen::Frame DoublerScreen::read (const Layout& l) const
{
    Frame f;
    f.width = getWidth();
    f.height = getHeight();
    f.fourVoices = parameter ("voices") > 0.5f;
    // Rounded to the whole numbers the header prints, so a smaller movement does not count as a
    // change.
    f.detuneCents = juce::roundToInt (engine::kDetuneRangeCents * parameter ("detune") * 0.01f);
    f.timingMs = juce::roundToInt (engine::kTimingRangeMs * parameter ("timing") * 0.01f + engine::kBaseDelayMs);

    // 0 at -50 dB and below, 1 at -6 dB and above.
    const auto level = juce::jlimit (0.0f, 1.0f, (published.inLevelDb.load() + 50.0f) / 44.0f);

    f.dry = parameter ("dry") > 0.5f;
    f.dryHaloAlpha = alphaByte (0.3f * level + 0.15f);

    // From 0 at -24 dB to 18 at +6 dB. At -9 dB it is 9, so the halo radius runs from 8 + 9 * 0.4
    // = 11.6 at level 0 to 17 at level 1.
    const auto doublesSize = 18.0f * juce::jlimit (0.0f, 1.0f, (parameter ("doubles") + 24.0f) / 30.0f);
    f.haloRadius = 8.0f + doublesSize * (0.4f + 0.6f * level);

    for (size_t v = 0; v < f.voices.size(); ++v)
    {
        // A pan above 9 marks a voice as unused; its entry keeps the default, with inUse false.
        const auto pan = published.voicePan[v].load();
        if (pan > 9.0f)
            continue; // not in use

        // No delay gives 0.35 of the radius, 21 ms gives 0.65, and from 45.5 ms on the dot stays
        // at the outer ring.
        const auto distance = juce::jlimit (0.35f, 1.0f, published.voiceDelayMs[v].load() / 70.0f + 0.35f) * l.radius;
        // Radians from straight up: pan 1 leans 1.15 to the right, just inside the rings' ends at
        // 1.25. Screen y grows downwards, so the subtracted pitch term lifts a voice that is 10
        // cents sharp by 6 pixels.
        const auto angle = 1.15f * pan;
        auto& voice = f.voices[v];
        voice.inUse = true;
        voice.cyan = pan < 0.0f;
        voice.position = { l.cx + std::sin (angle) * distance,
                           l.cy - std::cos (angle) * distance - 0.6f * published.voiceCents[v].load() };
    }

    f.bypassed = parameter ("bypass") > 0.5f;
    return f;
}

void DoublerScreen::drawStill (juce::Graphics& g, const Layout& l)
{
    g.fillAll (vx::kBg);
    g.setColour (vx::kPanel.withAlpha ((juce::uint8) 0xbf));
    g.fillRoundedRectangle (l.panel, 10.0f);

    const auto cx = l.cx;
    const auto cy = l.cy;
    const auto radius = l.radius;

    juce::Path rings;
    // The last argument starts a new sub-path for each arc; otherwise lines would join the rings.
    for (const auto fraction : { 0.33f, 0.66f, 1.0f })
        rings.addCentredArc (cx, cy, fraction * radius, fraction * radius, 0.0f, -1.25f, 1.25f, true);
    g.setColour (vx::kCream.withAlpha ((juce::uint8) 0x12));
    g.strokePath (rings, juce::PathStrokeType (1.0f));

    g.setColour (vx::kCream.withAlpha ((juce::uint8) 0x73));
    g.setFont (juce::FontOptions (11.0f, juce::Font::bold));
    g.drawText ("L", juce::Rectangle<float> (cx - radius - 20.0f, cy - 18.0f, 16.0f, 14.0f), juce::Justification::centred, true);
    g.drawText ("R", juce::Rectangle<float> (cx + radius + 4.0f, cy - 18.0f, 16.0f, 14.0f), juce::Justification::centred, true);
}

void DoublerScreen::drawBackground (juce::Graphics& g, const Layout& l)
{
    // The stored image is made again only when the size changes, so drawStill() may depend on
    // nothing but the layout. Anything else would need stillLayer.clear().
    stillLayer.draw (g, getLocalBounds(), vx::kBg, [&l] (juce::Graphics& layer) { drawStill (layer, l); });
}

void DoublerScreen::draw (juce::Graphics& g, const Layout& l, const Frame& f) const
{
    // Skips the text when the clip misses it. The test uses the area repaintChanges() marks for a
    // header change, so the two agree.
    if (g.clipRegionIntersects (l.headerInk().getSmallestIntegerContainer()))
    {
        g.setFont (juce::FontOptions (13.0f, juce::Font::bold));
        g.setColour (vx::kCream);
        g.drawText (juce::String (f.fourVoices ? "4" : "2") + " VOICES", l.header, juce::Justification::centredLeft, true);

        g.setColour (vx::kCyan);
        g.drawText ("DETUNE +-" + juce::String (f.detuneCents) + " cents   TIMING " + juce::String (f.timingMs) + " ms",
                    l.header, juce::Justification::centredRight, true);
    }

    const auto cx = l.cx;
    const auto cy = l.cy;

    if (f.dry)
    {
        const auto dry = l.drySource();
        g.setColour (vx::kCream.withAlpha (f.dryHaloAlpha));
        g.fillEllipse (juce::Rectangle<float> (36.0f, 36.0f).withCentre (dry));
        g.setColour (vx::kCream);
        g.fillEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre (dry));
    }

    const auto haloRadius = f.haloRadius;

    for (const auto& voice : f.voices)
    {
        if (! voice.inUse)
            continue;

        const auto colour = voice.cyan ? vx::kCyan : kPurple;
        g.setColour (colour.withAlpha ((juce::uint8) 0x33));
        g.fillEllipse (juce::Rectangle<float> (2.0f * haloRadius, 2.0f * haloRadius).withCentre (voice.position));
        g.setColour (colour);
        g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (voice.position));
        g.setColour (colour.withAlpha ((juce::uint8) 0x59));
        // Drawn after its own dot, so the line shows faintly over it; later voices cover both.
        g.drawLine (cx, cy, voice.position.x, voice.position.y, 1.0f);
    }

    if (f.bypassed)
    {
        g.setColour (vx::kBlue);
        g.setFont (juce::FontOptions (12.0f, juce::Font::bold));
        g.drawText ("BYPASS", l.bypassNotice(), juce::Justification::centred, true);
    }
}

void DoublerScreen::repaintChanges (const Layout& l, const Frame& before, const Frame& after)
{
    juce::Rectangle<float> changed;

    const auto add = [&changed] (juce::Rectangle<float> area) {
        changed = changed.isEmpty() ? area : changed.getUnion (area);
    };

    if (! before.sameHeader (after))
        add (l.headerInk());

    if (before.bypassed != after.bypassed)
        add (l.noticeInk());

    if (! before.sameDrySource (after))
        add (juce::Rectangle<float> (36.0f, 36.0f).withCentre (l.drySource()));

    // One radius serves all voices, so a change in it marks each voice in use, even one that has
    // not moved.
    const bool halosChanged = before.haloRadius != after.haloRadius;

    for (size_t v = 0; v < before.voices.size(); ++v)
    {
        if (! halosChanged && before.voices[v] == after.voices[v])
            continue;

        // clang-format off
        for (const auto* frame : { &before, &after })
        {
            // Each frame adds its own place with its own halo size. A voice that has just gone out
            // of use adds only where it was.
            const auto& voice = frame->voices[v];
            if (! voice.inUse)
                continue;

            const auto halo = 2.0f * frame->haloRadius;
            // The expansion leaves room for the line's width. It also matters at pan 0, where
            // listener and dot share an x: a rectangle without width is empty, and getUnion()
            // would leave it out.
            add (juce::Rectangle<float> (halo, halo).withCentre (voice.position)
                     .getUnion (juce::Rectangle<float> (12.0f, 12.0f).withCentre (voice.position))
                     .getUnion (juce::Rectangle<float> (l.listener(), voice.position).expanded (1.0f)));
        }
        // clang-format on
    }

    if (! changed.isEmpty())
    {
        // Rounded outwards to whole pixels: a change from y 40.3 to 60.7 grows to 38.3 to 62.7 and
        // repaints rows 38 up to 63.
        const auto rows = changed.expanded (2.0f).getSmallestIntegerContainer();
        repaint (0, rows.getY(), getWidth(), rows.getHeight());
    }
}

float DoublerScreen::parameter (const char* id) const
{
    // The ID must be one of the tree's parameters: for an unknown one the pointer is null.
    return parameters.getRawParameterValue (id)->load();
}

juce::uint8 DoublerScreen::alphaByte (float alpha)
{
    // The limits come before the cast, as a value above 255 would wrap round in a byte. An alpha
    // of 0.45 gives 115.
    if (alpha <= 0.0f)
        return 0;
    if (alpha >= 1.0f)
        return 0xff;
    return (juce::uint8) juce::roundToInt (alpha * 255.0f);
}
