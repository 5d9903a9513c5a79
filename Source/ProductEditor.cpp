#include "Processor.h"

#include "Editor.h"
#include "Entry.h"
#include "Theme.h"

#include <algorithm>
#include <cmath>

// The product editor: the doubler screen above the knob panel, shown in the
// scaled window.
namespace
{
// Purple accent of the width knob and of voices panned to the right.
const juce::Colour kPurple { 0xffc77dffu };

// The voices as dots around a listener at the bottom centre, placed by the pan,
// delay and pitch the engine publishes, with a header summarising the voice
// count, detune and timing. Repaints itself 40 times a second.
class DblScreen final : public juce::Component,
                        public juce::Timer
{
public:
    explicit DblScreen (DoublerProcessor& p) : processor (p)
    {
        startTimer (25);
    }

    ~DblScreen() override
    {
        stopTimer();
    }

    void paint (juce::Graphics& g) override
    {
        const auto w = (float) getWidth();
        const auto h = (float) getHeight();

        const juce::Rectangle<float> panel (10.0f, 6.0f, std::max (0.0f, w - 20.0f), std::max (0.0f, h - 12.0f));
        g.setColour (vx::kPanel.withAlpha ((juce::uint8) 0xbf));
        g.fillRoundedRectangle (panel, 10.0f);

        const auto iw = std::max (0.0f, panel.getWidth() - 32.0f);
        const auto ih = std::max (0.0f, panel.getHeight() - 24.0f);
        const juce::Rectangle<float> header (26.0f, 18.0f, iw, std::min (20.0f, ih));
        const juce::Rectangle<float> stage (26.0f, 18.0f + header.getHeight(), iw, ih - header.getHeight());

        g.setFont (juce::FontOptions (13.0f, juce::Font::bold));
        g.setColour (vx::kCream);
        g.drawText (juce::String (parameter ("voices") > 0.5f ? "4" : "2") + " VOICES",
                    header, juce::Justification::centredLeft, true);

        const int detuneCents = juce::roundToInt (engine::kDetuneRangeCents * parameter ("detune") * 0.01f);
        const int timingMs = juce::roundToInt (engine::kTimingRangeMs * parameter ("timing") * 0.01f + engine::kBaseDelayMs);
        g.setColour (vx::kCyan);
        g.drawText ("DETUNE +-" + juce::String (detuneCents) + " cents   TIMING " + juce::String (timingMs) + " ms",
                    header, juce::Justification::centredRight, true);

        // The listener sits just above the stage's bottom edge.
        const auto cx = 26.0f + 0.5f * iw;
        const auto cy = stage.getBottom() - 4.0f;
        const auto radius = std::min (0.45f * iw, stage.getHeight() - 8.0f);

        juce::Path rings;
        for (const auto fraction : { 0.33f, 0.66f, 1.0f })
            rings.addCentredArc (cx, cy, fraction * radius, fraction * radius, 0.0f, -1.25f, 1.25f, true);
        g.setColour (vx::kCream.withAlpha ((juce::uint8) 0x12));
        g.strokePath (rings, juce::PathStrokeType (1.0f));

        g.setColour (vx::kCream.withAlpha ((juce::uint8) 0x73));
        g.setFont (juce::FontOptions (11.0f, juce::Font::bold));
        g.drawText ("L", juce::Rectangle<float> (cx - radius - 20.0f, cy - 18.0f, 16.0f, 14.0f), juce::Justification::centred, true);
        g.drawText ("R", juce::Rectangle<float> (cx + radius + 4.0f, cy - 18.0f, 16.0f, 14.0f), juce::Justification::centred, true);

        // 0 at -50 dB and below, 1 at -6 dB and above.
        const auto level = juce::jlimit (0.0f, 1.0f, (processor.inLevelDb.load() + 50.0f) / 44.0f);

        if (parameter ("dry") > 0.5f)
        {
            const juce::Point<float> dry (cx, cy - 0.25f * radius);
            g.setColour (vx::kCream.withAlpha (alphaByte (0.3f * level + 0.15f)));
            g.fillEllipse (juce::Rectangle<float> (36.0f, 36.0f).withCentre (dry));
            g.setColour (vx::kCream);
            g.fillEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre (dry));
        }

        const auto doublesSize = 18.0f * juce::jlimit (0.0f, 1.0f, (parameter ("doubles") + 24.0f) / 30.0f);
        const auto haloRadius = 8.0f + doublesSize * (0.4f + 0.6f * level);

        for (int v = 0; v < DoublerProcessor::kNumVoices; ++v)
        {
            const auto pan = processor.voicePan[(size_t) v].load();
            if (pan > 9.0f)
                continue; // not in use

            const auto distance = juce::jlimit (0.35f, 1.0f, processor.voiceDelayMs[(size_t) v].load() / 70.0f + 0.35f) * radius;
            const auto angle = 1.15f * pan;
            const juce::Point<float> voice (cx + std::sin (angle) * distance,
                                            cy - std::cos (angle) * distance - 0.6f * processor.voiceCents[(size_t) v].load());
            const auto colour = pan < 0.0f ? vx::kCyan : kPurple;

            g.setColour (colour.withAlpha ((juce::uint8) 0x33));
            g.fillEllipse (juce::Rectangle<float> (2.0f * haloRadius, 2.0f * haloRadius).withCentre (voice));
            g.setColour (colour);
            g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (voice));
            g.setColour (colour.withAlpha ((juce::uint8) 0x59));
            g.drawLine (cx, cy, voice.x, voice.y, 1.0f);
        }

        if (parameter ("bypass") > 0.5f)
        {
            g.setColour (vx::kBlue);
            g.setFont (juce::FontOptions (12.0f, juce::Font::bold));
            g.drawText ("BYPASS", juce::Rectangle<float> (26.0f, stage.getY(), iw, std::min (stage.getHeight(), 16.0f)),
                        juce::Justification::centred, true);
        }
    }

    void timerCallback() override { repaint(); }

private:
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
    }

    ~DblEditor() override = default;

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

    // The screen dies first, stopping its timer, then the knob panel.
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
