#include "Processor.h"

#include "Editor.h"
#include "Entry.h"
#include "ScreenSizeLayer.h"
#include "Theme.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

// The product editor: the doubler screen above the knob panel, shown in the
// scaled window.
namespace
{
// Purple accent of the width knob and of voices panned to the right.
const juce::Colour kPurple { 0xffc77dffu };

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
class DblScreen final : public juce::Component
{
public:
    explicit DblScreen (DoublerProcessor& p) : processor (p)
    {
        setOpaque (true);  // the background layer covers it
    }

    void paint (juce::Graphics& g) override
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
        draw (g, layout, *shown);
    }

    void tick()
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
            repaint();
        }

        shown = std::move (next);
    }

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
        bool cyan = false;            // panned left; centre and right are purple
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
        std::array<Voice, DoublerProcessor::kNumVoices> voices {};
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
    Frame read (const Layout& l) const
    {
        Frame f;
        f.width = getWidth();
        f.height = getHeight();
        f.fourVoices = parameter ("voices") > 0.5f;
        f.detuneCents = juce::roundToInt (engine::kDetuneRangeCents * parameter ("detune") * 0.01f);
        f.timingMs = juce::roundToInt (engine::kTimingRangeMs * parameter ("timing") * 0.01f + engine::kBaseDelayMs);

        // 0 at -50 dB and below, 1 at -6 dB and above.
        const auto level = juce::jlimit (0.0f, 1.0f, (processor.inLevelDb.load() + 50.0f) / 44.0f);

        f.dry = parameter ("dry") > 0.5f;
        f.dryHaloAlpha = alphaByte (0.3f * level + 0.15f);

        const auto doublesSize = 18.0f * juce::jlimit (0.0f, 1.0f, (parameter ("doubles") + 24.0f) / 30.0f);
        f.haloRadius = 8.0f + doublesSize * (0.4f + 0.6f * level);

        for (size_t v = 0; v < f.voices.size(); ++v)
        {
            const auto pan = processor.voicePan[v].load();
            if (pan > 9.0f)
                continue; // not in use

            const auto distance = juce::jlimit (0.35f, 1.0f, processor.voiceDelayMs[v].load() / 70.0f + 0.35f) * l.radius;
            const auto angle = 1.15f * pan;
            auto& voice = f.voices[v];
            voice.inUse = true;
            voice.cyan = pan < 0.0f;
            voice.position = { l.cx + std::sin (angle) * distance,
                               l.cy - std::cos (angle) * distance - 0.6f * processor.voiceCents[v].load() };
        }

        f.bypassed = parameter ("bypass") > 0.5f;
        return f;
    }

    // What never moves: the editor's background colour, the panel, the rings
    // and the L and R marks. None of it overlaps the header's text.
    static void drawStill (juce::Graphics& g, const Layout& l)
    {
        g.fillAll (vx::kBg);
        g.setColour (vx::kPanel.withAlpha ((juce::uint8) 0xbf));
        g.fillRoundedRectangle (l.panel, 10.0f);

        const auto cx = l.cx;
        const auto cy = l.cy;
        const auto radius = l.radius;

        juce::Path rings;
        for (const auto fraction : { 0.33f, 0.66f, 1.0f })
            rings.addCentredArc (cx, cy, fraction * radius, fraction * radius, 0.0f, -1.25f, 1.25f, true);
        g.setColour (vx::kCream.withAlpha ((juce::uint8) 0x12));
        g.strokePath (rings, juce::PathStrokeType (1.0f));

        g.setColour (vx::kCream.withAlpha ((juce::uint8) 0x73));
        g.setFont (juce::FontOptions (11.0f, juce::Font::bold));
        g.drawText ("L", juce::Rectangle<float> (cx - radius - 20.0f, cy - 18.0f, 16.0f, 14.0f), juce::Justification::centred, true);
        g.drawText ("R", juce::Rectangle<float> (cx + radius + 4.0f, cy - 18.0f, 16.0f, 14.0f), juce::Justification::centred, true);
    }

    // The still layer, copied rather than drawn again where the screen is
    // drawn one pixel to a screen pixel.
    void drawBackground (juce::Graphics& g, const Layout& l)
    {
        stillLayer.draw (g, getLocalBounds(), vx::kBg, [&l] (juce::Graphics& layer) { drawStill (layer, l); });
    }

    // The parts that move, over the still layer.
    void draw (juce::Graphics& g, const Layout& l, const Frame& f) const
    {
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
            g.drawLine (cx, cy, voice.position.x, voice.position.y, 1.0f);
        }

        if (f.bypassed)
        {
            g.setColour (vx::kBlue);
            g.setFont (juce::FontOptions (12.0f, juce::Font::bold));
            g.drawText ("BYPASS", l.bypassNotice(), juce::Justification::centred, true);
        }
    }

    // Repaints every part whose pixels differ between two frames of the same
    // size: each changed item where it was and where it is now, with a margin
    // for anti-aliasing; everything inside is redrawn, whatever lies on top.
    // One band across the full width around all of them: each separate area
    // would cost the window system a transfer of its own, and a repaint whose
    // left or right edge cut through the panel would leave that edge's column
    // a shade off (the renderer's anti-aliasing at a clip edge), so the band
    // ends outside the panel.
    void repaintChanges (const Layout& l, const Frame& before, const Frame& after)
    {
        juce::Rectangle<float> changed;

        const auto add = [&changed] (juce::Rectangle<float> area)
        {
            changed = changed.isEmpty() ? area : changed.getUnion (area);
        };

        if (! before.sameHeader (after))
            add (l.headerInk());

        if (before.bypassed != after.bypassed)
            add (l.noticeInk());

        if (! before.sameDrySource (after))
            add (juce::Rectangle<float> (36.0f, 36.0f).withCentre (l.drySource()));

        const bool halosChanged = before.haloRadius != after.haloRadius;

        for (size_t v = 0; v < before.voices.size(); ++v)
        {
            if (! halosChanged && before.voices[v] == after.voices[v])
                continue;

            for (const auto* frame : { &before, &after })
            {
                const auto& voice = frame->voices[v];
                if (! voice.inUse)
                    continue;

                const auto halo = 2.0f * frame->haloRadius;
                add (juce::Rectangle<float> (halo, halo).withCentre (voice.position)
                         .getUnion (juce::Rectangle<float> (12.0f, 12.0f).withCentre (voice.position))
                         .getUnion (juce::Rectangle<float> (l.listener(), voice.position).expanded (1.0f)));
            }
        }

        if (! changed.isEmpty())
        {
            const auto rows = changed.expanded (2.0f).getSmallestIntegerContainer();
            repaint (0, rows.getY(), getWidth(), rows.getHeight());
        }
    }

    float parameter (const char* id) const
    {
        return processor.apvts.getRawParameterValue (id)->load();
    }

    static juce::uint8 alphaByte (float alpha)
    {
        if (alpha <= 0.0f)
            return 0;
        if (alpha >= 1.0f)
            return 0xff;
        return (juce::uint8) juce::roundToInt (alpha * 255.0f);
    }

    DoublerProcessor& processor;

    // The frame the screen shows once the repaints asked for are done.
    std::optional<Frame> shown;
    vx::ScreenSizeLayer stillLayer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DblScreen)
};

// The doubler screen in a 200-pixel strip above the knob panel. The panel
// keeps the size it gave itself; this editor only places it below the screen.
class DblEditor final : public juce::AudioProcessorEditor
{
public:
    DblEditor (DoublerProcessor& p, std::unique_ptr<vx::Editor> knobPanel)
        : juce::AudioProcessorEditor (p), editor (std::move (knobPanel)), screen (p)
    {
        addAndMakeVisible (*editor);
        addAndMakeVisible (screen);
        setSize (editor->getWidth(), editor->getHeight() + kScreenHeight);
        editor->onTimerTick = [this] { screen.tick(); };
    }

    ~DblEditor() override
    {
        editor->onTimerTick = nullptr;
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (vx::kBg);
    }

    void resized() override
    {
        screen.setBounds (0, 0, getWidth(), kScreenHeight);
        editor->setBounds (0, kScreenHeight, editor->getWidth(), editor->getHeight());
    }

private:
    static constexpr int kScreenHeight = 200;

    // The screen dies first, then the knob panel (whose tick no longer reaches it).
    std::unique_ptr<vx::Editor> editor;
    DblScreen screen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DblEditor)
};
} // namespace

juce::AudioProcessorEditor* DoublerProcessor::createEditor()
{
    const juce::StringArray layoutItems { "!bypass", "=voices", "detune", "timing", "width",
                                          "lowcut", "doubles", "dry", "out" };

    // -60 dBFS is an empty bar, 0 dBFS a full one; the painter clamps overs.
    auto meterSource = [this] { return std::max (0.0f, 60.0f + outLevelDb.load()); };

    auto knobPanel = std::make_unique<vx::Editor> (*this, apvts, layoutItems, "Doubler", "Out",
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

    return createScaledWindow (*this, std::make_unique<DblEditor> (*this, std::move (knobPanel)));
}
