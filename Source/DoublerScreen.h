#pragma once

#include "DoublerConstants.h"
#include "PublishedValues.h"
#include "ScreenSizeLayer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>


// The voices as dots around a listener at the bottom centre, placed by the pan,
// delay and pitch the engine publishes, with a header summarising the voice
// count, detune and timing.
//
// The picture is a pure function of the parameters and the published values.
// Each tick looks at them and repaints only the parts whose picture changed
// (the header, the bypass notice, the dry source, single voices), so a window
// left open while nothing moves paints nothing. The knob panel's timer ticks
// the screen together with its meter, 30 times a second, so that both are
// painted in one pass of the window.
class DoublerScreen final : public juce::Component
{
public:
    DoublerScreen (juce::AudioProcessorValueTreeState& parameters, const PublishedValues& published);

    void paint (juce::Graphics& g) override;

    void tick();

private:
    // Where things go on a screen of a given size.
    struct Layout
    {
        juce::Rectangle<float> panel, header, stage;
        float iw = 0.0f, cx = 0.0f, cy = 0.0f, radius = 0.0f;

        static Layout of (int width, int height)
        {
            const auto w = (float) width;
            const auto h = (float) height;

            Layout l;
            l.panel = { 10.0f, 6.0f, std::max (0.0f, w - 20.0f), std::max (0.0f, h - 12.0f) };
            l.iw = std::max (0.0f, l.panel.getWidth() - 32.0f);
            const auto ih = std::max (0.0f, l.panel.getHeight() - 24.0f);
            l.header = { 26.0f, 18.0f, l.iw, std::min (20.0f, ih) };
            l.stage = { 26.0f, 18.0f + l.header.getHeight(), l.iw, ih - l.header.getHeight() };

            // The listener sits just above the stage's bottom edge.
            l.cx = 26.0f + 0.5f * l.iw;
            l.cy = l.stage.getBottom() - 4.0f;
            l.radius = std::min (0.45f * l.iw, l.stage.getHeight() - 8.0f);
            return l;
        }

        juce::Rectangle<float> bypassNotice() const
        {
            return { 26.0f, stage.getY(), iw, std::min (stage.getHeight(), 16.0f) };
        }

        // Where the header's and the notice's glyphs can reach: their boxes
        // with room for a line of text that does not fit a box's height.
        juce::Rectangle<float> headerInk() const { return header.expanded (4.0f, 14.0f); }
        juce::Rectangle<float> noticeInk() const { return bypassNotice().expanded (4.0f, 14.0f); }

        juce::Point<float> listener() const { return { cx, cy }; }
        juce::Point<float> drySource() const { return { cx, cy - 0.25f * radius }; }
    };

    struct Voice
    {
        bool inUse = false;
        bool cyan = false; // panned left; centre and right are purple
        juce::Point<float> position;

        bool operator== (const Voice& other) const
        {
            return inUse == other.inUse && (! inUse || (cyan == other.cyan && position == other.position));
        }
    };

    // Everything one frame draws that can change while the screen keeps its
    // size: equal frames paint identical pixels.
    struct Frame
    {
        int width = 0, height = 0;
        bool fourVoices = false;
        int detuneCents = 0, timingMs = 0;
        bool dry = false;
        juce::uint8 dryHaloAlpha = 0;
        float haloRadius = 0.0f;
        std::array<Voice, engine::kNumVoices> voices {};
        bool bypassed = false;

        bool fits (int w, int h) const { return width == w && height == h; }

        bool sameHeader (const Frame& other) const
        {
            return fourVoices == other.fourVoices && detuneCents == other.detuneCents && timingMs == other.timingMs;
        }

        bool sameDrySource (const Frame& other) const
        {
            return dry == other.dry && (! dry || dryHaloAlpha == other.dryHaloAlpha);
        }

        bool operator== (const Frame& other) const
        {
            return width == other.width && height == other.height && sameHeader (other) && sameDrySource (other)
                && haloRadius == other.haloRadius && voices == other.voices && bypassed == other.bypassed;
        }
    };

    // One atomic load per parameter and published value.
    Frame read (const Layout& l) const;

    // What never moves: the editor's background colour, the panel, the rings
    // and the L and R marks. None of it overlaps the header's text.
    static void drawStill (juce::Graphics& g, const Layout& l);

    // The still layer, copied rather than drawn again where the screen is
    // drawn one pixel to a screen pixel.
    void drawBackground (juce::Graphics& g, const Layout& l);

    // The parts that move, over the still layer.
    void draw (juce::Graphics& g, const Layout& l, const Frame& f) const;

    // Repaints every part whose pixels differ between two frames of the same
    // size: each changed item where it was and where it is now, with a margin
    // for anti-aliasing; everything inside is redrawn, whatever lies on top.
    // One band across the full width around all of them: each separate area
    // would cost the window system a transfer of its own, and a repaint whose
    // left or right edge cut through the panel would leave that edge's column
    // a shade off (the renderer's anti-aliasing at a clip edge), so the band
    // ends outside the panel.
    void repaintChanges (const Layout& l, const Frame& before, const Frame& after);

    float parameter (const char* id) const;

    static juce::uint8 alphaByte (float alpha);

    juce::AudioProcessorValueTreeState& parameters;
    const PublishedValues& published;

    // The frame the screen shows once the repaints asked for are done.
    std::optional<Frame> shown;
    vx::ScreenSizeLayer stillLayer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DoublerScreen)
};
