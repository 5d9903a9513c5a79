// How the editor and its look draw: pixel probes on headless renders (never
// whole-image comparisons, so font rasterising cannot break them), the texts
// of the header and the meter, the neon backdrop's cache, and PNGs of a
// fixture editor for people to look at.

#include "EditorHarness.h"
#include "Processor.h"
#include "TextRecordingRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace editor_harness;

namespace
{
::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    // Each channel may differ by the tolerance itself: with 2, values 100 and 102 match and 103
    // does not. Alpha is compared as well, so an untouched transparent pixel cannot pass for an
    // opaque colour.
    const auto close = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

    if (close (actual.getAlpha(), expected.getAlpha()) && close (actual.getRed(), expected.getRed())
        && close (actual.getGreen(), expected.getGreen()) && close (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not "
                                         << expected.toDisplayString (true);
}

// Exact comparison without tolerance. It suits only pictures drawn by the same code in the same
// run, where text is rasterised identically.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

// The image starts fully transparent, so a pixel's alpha tells whether anything was drawn there.
// The shadow and power symbol tests depend on that.
template <typename Draw>
juce::Image drawn (int w, int h, Draw&& draw)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

// Angles run clockwise from twelve o'clock, as JUCE's rotary sliders count them, hence sine for x
// and minus cosine for y. Centre 50, radius 41 and angle 0 give the pixel 50,9. Rounding down
// picks the pixel that contains the point.
juce::Point<int> onArc (float centre, float radius, float angle)
{
    return { (int) std::floor (centre + radius * std::sin (angle)), (int) std::floor (centre - radius * std::cos (angle)) };
}

//==============================================================================
// The look

TEST (LookColours, TableOfFifteenDefaults)
{
    vx::Look look;
    const struct
    {
        int id;
        juce::uint32 argb;
    } table[] = {
        { juce::Slider::textBoxTextColourId, 0xfff7ecd2 },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::Label::textColourId, 0xfff7ecd2 },
        { juce::ComboBox::backgroundColourId, 0xff181d2a },
        { juce::ComboBox::textColourId, 0xfff7ecd2 },
        { juce::ComboBox::outlineColourId, 0x8019f0d8 },
        { juce::ComboBox::arrowColourId, 0xff19f0d8 },
        { juce::PopupMenu::backgroundColourId, 0xff181d2a },
        { juce::PopupMenu::textColourId, 0xfff7ecd2 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0x4c19f0d8 },
        { juce::TextButton::buttonColourId, 0xff181d2a },
        { juce::TextButton::buttonOnColourId, 0xff19f0d8 },
        { juce::TextButton::textColourOffId, 0xfff7ecd2 },
        { juce::TextButton::textColourOnId, 0xff10131c },
        { juce::ComboBox::buttonColourId, 0xff181d2a },
    };

    // The ID is printed in hexadecimal, the form JUCE's headers use, so a failing row can be
    // looked up there.
    for (const auto& row : table)
        EXPECT_EQ (look.findColour (row.id).getARGB(), row.argb) << std::hex << row.id;
}

TEST (LookKnob, ValueArcRunsFromTheStartInTheSlidersOwnColourOrCyan)
{
    vx::Look look;
    look.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red); // must not leak into the arc

    // Only the second slider carries a fill colour of its own. The red set on the look is not a
    // slider's own colour, so the plain one must still draw cyan.
    juce::Slider plain, purple;
    purple.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xffc77dffu));

    // The sweep runs from 216 to 504 degrees, which leaves a gap of 72 degrees at the bottom.
    // Position 0.5 falls on 2 pi, straight up.
    const float start = 1.2f * juce::MathConstants<float>::pi;
    const float end = 2.8f * juce::MathConstants<float>::pi;
    const float trackRadius = 41.0f; // 100 px area: 88 after the 6 px inset, radius 44 - 3
    // The colour of the part of the ring that the value has not reached.
    const auto track = vx::kPanel.brighter (0.25f);

    // At 0.5 the arc stops at the top, so the probe near the start is lit and the one near the end
    // shows the track. At 0 both show the track.
    const struct
    {
        juce::Slider* slider;
        float position;
        juce::Colour nearStart, nearEnd;
    } table[] = {
        { &plain, 1.0f, vx::kCyan, vx::kCyan },
        { &plain, 0.5f, vx::kCyan, track },
        { &plain, 0.0f, track, track },
        { &purple, 1.0f, juce::Colour (0xffc77dffu), juce::Colour (0xffc77dffu) },
    };

    for (const auto& row : table)
    {
        // clang-format off
        const auto image = drawn (100, 100, [&] (juce::Graphics& g)
                                  { look.drawRotarySlider (g, 0, 0, 100, 100, row.position, start, end, *row.slider); });
        // clang-format on
        EXPECT_TRUE (near (image.getPixelAt (onArc (50.0f, trackRadius, start + 0.15f).x, onArc (50.0f, trackRadius, start + 0.15f).y),
                           row.nearStart))
            << "position " << row.position;
        // Both probes lie 0.15 radians inside the sweep, about 6 px along the ring at radius 41,
        // which keeps them off the arc's ends.
        EXPECT_TRUE (near (image.getPixelAt (onArc (50.0f, trackRadius, end - 0.15f).x, onArc (50.0f, trackRadius, end - 0.15f).y),
                           row.nearEnd))
            << "position " << row.position;
    }
}

TEST (LookKnob, PointerFollowsTheAngle)
{
    vx::Look look;
    juce::Slider slider;
    const float pi = juce::MathConstants<float>::pi;

    // At angle 0 the cream pointer stands straight up from the centre; at pi
    // it hangs straight down.
    const auto up = drawn (100, 100, [&] (juce::Graphics& g) { look.drawRotarySlider (g, 0, 0, 100, 100, 0.5f, -pi, pi, slider); });
    // Position 1 of the range 0 to pi gives the angle pi, while position 0.5 of -pi to pi above
    // gives 0. The two calls thus also check that position and range are combined.
    const auto down = drawn (100, 100, [&] (juce::Graphics& g) { look.drawRotarySlider (g, 0, 0, 100, 100, 1.0f, 0.0f, pi, slider); });

    EXPECT_TRUE (near (up.getPixelAt (50, 35), vx::kCream, 12));
    // The wide tolerance makes this check stricter: the side opposite the pointer must be clearly
    // different from cream and not just a slightly darker shade of it.
    EXPECT_FALSE (near (up.getPixelAt (50, 64), vx::kCream, 60));
    // The pixel 49,64 is 50,35 turned by half a circle around the centre 50,50, so both probes sit
    // at the same place along the pointer.
    EXPECT_TRUE (near (down.getPixelAt (49, 64), vx::kCream, 12));
}

TEST (LookKnob, TinyAreasDrawWithoutTrouble)
{
    vx::Look look;
    juce::Slider slider;

    // The 6 px inset on each side uses up 12 px, so sizes 0 and 5 would leave a negative area and
    // 12 leaves exactly nothing. At 20 the outer radius is 4 and the track's radius only 1.
    for (int size : { 0, 5, 12, 20, 33 })
        drawn (40, 40, [&] (juce::Graphics& g) { look.drawRotarySlider (g, 2, 2, size, size, 0.3f, 1.2f * 3.14159f, 2.8f * 3.14159f, slider); });

    SUCCEED();
}

TEST (LookButtons, FlatRaisedPressedToggledAndDisabledFaces)
{
    vx::Look look;

    // Draws one face by calling the look directly. The pressed state is passed as an argument, so
    // no mouse input is needed, while the toggled and enabled states are read from the button.
    const auto face = [&] (bool flat, bool down, bool toggled, bool enabled) {
        juce::TextButton button;
        button.setSize (92, 28);
        button.setToggleState (toggled, juce::dontSendNotification);
        button.setEnabled (enabled);
        button.setLookAndFeel (&look); // the outline colour comes from the button's look
        if (flat)
            button.getProperties().set ("vxFlat", false); // presence counts, not the value
        auto image = drawn (92, 28, [&] (juce::Graphics& g) { look.drawButtonBackground (g, button, vx::kPanel, false, down); });
        button.setLookAndFeel (nullptr);
        return image;
    };

    // Samples the middle column of the 92 px wide button, away from the rounded ends.
    const auto brightness = [] (const juce::Image& image, int y) { return image.getPixelAt (46, y).getPerceivedBrightness(); };

    // Two heights with the same exact colour show that a flat face has no gradient.
    const auto flat = face (true, false, false, true);
    EXPECT_TRUE (near (flat.getPixelAt (46, 5), vx::kPanel, 0));
    EXPECT_TRUE (near (flat.getPixelAt (46, 22), vx::kPanel, 0));

    const auto raised = face (false, false, false, true);
    // The margin of 0.02, on a scale from 0 to 1, keeps rounding noise from counting as a
    // gradient. The pressed face below must exceed it in the other direction.
    EXPECT_GT (brightness (raised, 4), brightness (raised, 23) + 0.02f); // light from above
    // The bottom row holds only the dark drop shadow, 1 px below the face.
    EXPECT_GT (raised.getPixelAt (46, 27).getAlpha(), 0);
    EXPECT_LT (raised.getPixelAt (46, 27).getGreen(), 40);
    EXPECT_GT (raised.getPixelAt (0, 14).getGreen(), 100); // cyan outline

    const auto pressed = face (false, true, false, true);
    EXPECT_LT (brightness (pressed, 4), brightness (pressed, 23) - 0.02f); // gradient reversed
    EXPECT_GT (pressed.getPixelAt (46, 27).getGreen(), 100);               // no shadow: only the lowered outline

    // The same edge pixel that is above 100 in green on the raised face has to fall below 60 here.
    const auto toggled = face (false, false, true, true);
    EXPECT_LT (toggled.getPixelAt (0, 14).getGreen(), 60); // a lit button has no outline

    // An alpha of 128 is half of 255: a disabled button is drawn at half opacity.
    const auto disabled = face (true, false, false, false);
    EXPECT_NEAR (disabled.getPixelAt (46, 14).getAlpha(), 128, 2);
}

TEST (LookButtons, MarkersCountByPresenceOnly)
{
    vx::Look look;

    // With std::nullopt the property is never set, which gives the picture of an unmarked button.
    const auto paintButton = [&] (const char* property, std::optional<bool> value) {
        juce::TextButton button ("BYPASS");
        button.setSize (98, 24);
        button.setLookAndFeel (&look);
        if (value.has_value())
            button.getProperties().set (property, *value);
        // Background and text are both drawn because the markers act in different places: "vxFlat"
        // changes the face and "vxPower" adds its symbol in the text step.
        auto image = drawn (98, 24, [&] (juce::Graphics& g) {
            look.drawButtonBackground (g, button, vx::kPanel, false, false);
            look.drawButtonText (g, button, false, false);
        });
        button.setLookAndFeel (nullptr);
        return image;
    };

    for (const char* marker : { "vxFlat", "vxPower" })
    {
        EXPECT_TRUE (samePixels (paintButton (marker, true), paintButton (marker, false))) << marker;
        // Without this check the comparison above would also pass for a marker that has no effect.
        EXPECT_FALSE (samePixels (paintButton (marker, true), paintButton (marker, std::nullopt))) << marker;
    }
}

TEST (LookButtons, PowerSymbolIsCyanWhenOffAndWhiteWhenOn)
{
    vx::Look look;

    // The button has no caption and no background is drawn, so whatever is opaque in the image
    // belongs to the symbol.
    const auto symbolColour = [&] (bool toggled) {
        juce::TextButton button;
        button.setSize (98, 24);
        button.getProperties().set ("vxPower", true);
        button.setToggleState (toggled, juce::dontSendNotification);
        const auto image = drawn (98, 24, [&] (juce::Graphics& g) { look.drawButtonText (g, button, false, false); });

        // The most opaque pixel of the ring (q = 6.5 around (15.5, 12.5)).
        juce::Colour best;
        // The ring spans x 9 to 22 and y 6 to 19, so the scan covers it with a small margin. The
        // search starts from a transparent colour and therefore accepts the first pixel that was
        // drawn.
        for (int y = 4; y < 21; ++y)
            for (int x = 8; x < 24; ++x)
                if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                    best = image.getPixelAt (x, y);
        return best;
    };

    // Smoothed edges may leave even the best pixel partly transparent. Its alpha is replaced
    // before comparing, so only the hue counts.
    EXPECT_TRUE (near (symbolColour (false).withAlpha (1.0f), vx::kCyan, 4));
    EXPECT_TRUE (near (symbolColour (true).withAlpha (1.0f), juce::Colours::white, 4));
}

//==============================================================================
// The editor's own painting

struct MeterProbe
{
    // True fills upwards from the lower edge, false hangs the bar from the upper one.
    bool fromBottom;
    // Runs from 0 to 60 for an empty to a full bar and is clamped outside that range when drawn.
    float value;
    int y;
    bool lit;
};

TEST (EditorPaint, MeterBarFillsToTheFractionOfItsRange)
{
    FixtureProcessor processor;
    auto editor = makeEditor (processor, { "gain", "mix", "tone", "flag", "mode" }); // 676 x 308
    ASSERT_EQ (editor->meterBounds, juce::Rectangle<int> (630, 66, 22, 216));

    // The bar covers y 66 to 282, so a value of 30 puts its edge at 66 + 108 = 174 in both
    // directions. The probes at 168 and 180 lie 6 px on either side of that edge.
    const MeterProbe table[] = {
        { true, 30.0f, 280, true }, // half: lit from 174 down to 282
        { true, 30.0f, 180, true },
        { true, 30.0f, 168, false },
        { true, 30.0f, 70, false },
        { false, 30.0f, 70, true }, // hanging from the top: lit from 66 to 174
        { false, 30.0f, 168, true },
        { false, 30.0f, 180, false },
        { true, 90.0f, 70, true }, // above the range: full
        { false, 90.0f, 278, true },
        { true, -5.0f, 278, false }, // negative: empty
        { false, 0.0f, 70, false },
    };

    for (const auto& row : table)
    {
        // The fields are written directly and painted at once, so the result depends on neither
        // the timer nor a meter source.
        editor->meterFromBottom = row.fromBottom;
        editor->meterValue = row.value;
        const auto image = render (*editor);
        // Column 641 is the middle of the bar (630 + 11). The unlit part shows the panel colour
        // and not the editor's background.
        EXPECT_TRUE (near (image.getPixelAt (641, row.y), row.lit ? vx::kCyan : vx::kPanel))
            << (row.fromBottom ? "from bottom" : "from top") << ", value " << row.value << ", y " << row.y;
    }
}

TEST (EditorPaint, BackgroundAndLogoBox)
{
    FixtureProcessor processor;
    auto editor = makeEditor (processor, { "gain", "mix", "tone", "flag", "mode" });
    ASSERT_TRUE (editor->logo.isValid());
    const auto image = render (*editor);

    EXPECT_TRUE (near (image.getPixelAt (5, 5), vx::kBg, 0));
    EXPECT_TRUE (near (image.getPixelAt (185, 300), vx::kBg, 0));

    // The square logo fills the 166 px wide box and sits at the vertical centre.
    int top = image.getHeight(), bottom = -1, left = image.getWidth(), right = -1;
    // Finds the box around all pixels in the left column that are not background. The limits start
    // inverted, so bottom stays at -1 if nothing was drawn, and the assertion after the loops
    // catches that case.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < 190; ++x)
            if (image.getPixelAt (x, y) != vx::kBg)
            {
                top = std::min (top, y);
                bottom = std::max (bottom, y);
                left = std::min (left, x);
                right = std::max (right, x);
            }

    ASSERT_GE (bottom, 0) << "no logo drawn";
    // The box allowed for the logo is x 12 to 177 and y 71 to 236, 166 px each way, and its centre
    // is at 154, half of the height of 308. These are outer limits: a logo with transparent edges
    // may measure smaller.
    EXPECT_GE (left, 12);
    EXPECT_LE (right, 177);
    EXPECT_GE (top, 71);
    EXPECT_LE (bottom, 236);
}

TEST (EditorPaint, SectionHeadingRule)
{
    FixtureProcessor processor;
    auto editor = makeEditor (processor, { "#Filter", "gain", "#Amp", "mix" });
    ASSERT_EQ (editor->sections.size(), 2u);
    const auto image = render (*editor);
    // The rule is translucent: cyan with alpha 0x59 (89 of 255) over the background, so the
    // expected colour is that blend.
    const auto rule = vx::kBg.overlaidWith (vx::kCyan.withAlpha ((juce::uint8) 0x59));

    // A one-pixel rule 23 px below each heading top, from x 196 to 12 px
    // short of the grid's right edge (two columns: 196 wide).
    for (const auto& section : editor->sections)
    {
        // Section positions count from the grid's top at 48, so the rule is at 48 + 23 = 71 below
        // it. The headings at 0 and 166 have their rules in rows 71 and 237.
        const int y = section.y + 71;
        EXPECT_TRUE (near (image.getPixelAt (196, y), rule)) << section.title;
        EXPECT_TRUE (near (image.getPixelAt (391, y), rule)) << section.title;
        // Pixel 391 is the last of the rule (196 + 196 = 392), so this one must be untouched
        // background.
        EXPECT_TRUE (near (image.getPixelAt (392, y), vx::kBg, 0)) << section.title;
        EXPECT_TRUE (near (image.getPixelAt (380, y - 1), vx::kBg, 0)) << section.title;
        EXPECT_TRUE (near (image.getPixelAt (380, y + 1), vx::kBg, 0)) << section.title;
    }
}

TEST (EditorPaint, GroupFrameShapes)
{
    // Inside a frame the faint cyan fill lifts the background's green channel.
    const auto framed = [] (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getGreen() > vx::kBg.getGreen() + 3; };

    FixtureProcessor processor;

    // A knob followed by switches: full height around the knob, a lower band
    // around the switches (72 px from y 72 to 144).
    auto knobAndSwitches = makeEditor (processor, { "[gain", "mode", "enable]", "tone" });
    // The knob's cell spans x 190 to 294 and the two switches reach to 398 and 502. A probe at x
    // 398 therefore sits on the border between the switches, and one at 520 is already in the
    // ungrouped cell.
    const auto shaped = render (*knobAndSwitches);
    EXPECT_TRUE (framed (shaped, 210, 175));  // under the knob, near the bottom
    EXPECT_TRUE (framed (shaped, 398, 138));  // in the band between the switches
    EXPECT_TRUE (framed (shaped, 496, 76));   // right end of the band
    EXPECT_FALSE (framed (shaped, 450, 60));  // above the band
    EXPECT_FALSE (framed (shaped, 398, 160)); // below the band
    EXPECT_FALSE (framed (shaped, 520, 185)); // outside the group

    // A second knob in the group: a plain rounded rectangle over all cells.
    auto twoKnobs = makeEditor (processor, { "[gain", "mode", "mix]", "tone" });
    // The point 450,60 lay outside the shaped frame above and must now be inside, since a second
    // knob makes the frame cover the full height of all three cells.
    const auto plain = render (*twoKnobs);
    EXPECT_TRUE (framed (plain, 450, 60));
    EXPECT_TRUE (framed (plain, 398, 175));
    EXPECT_FALSE (framed (plain, 520, 185));

    // A group of one: the plain frame around its cell (x 193..291, y 47..179).
    auto single = makeEditor (processor, { "[~tri]", "gain" });
    // The probe at x 296 is just beyond the frame's right edge and already in the neighbouring
    // cell.
    const auto one = render (*single);
    EXPECT_TRUE (framed (one, 205, 175));
    EXPECT_FALSE (framed (one, 296, 175));
}

// Matches the whole text and returns the first hit, or null. The pointer refers into the given
// vector, so callers must keep that vector in a variable for as long as they use the result.
const TextRecordingRenderer::Run* findRun (const std::vector<TextRecordingRenderer::Run>& runs, const juce::String& text)
{
    for (const auto& run : runs)
        if (run.text == text)
            return &run;
    return nullptr;
}

// Calls paint() directly, which leaves out the child components. Only texts the editor draws
// itself are recorded, not the captions of its controls.
std::vector<TextRecordingRenderer::Run> paintedTexts (vx::KnobPanel& editor)
{
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    TextRecordingRenderer recorder (image);
    {
        // The inner scope ends the Graphics object before the recorded runs are read.
        juce::Graphics g (recorder);
        editor.paint (g);
    }
    return recorder.runs();
}

TEST (EditorPaint, TitleAndLatencyReadout)
{
    // A latency of 0 is decided before the rate matters, so it reads the same at 0 Hz. One sample
    // at 0 Hz must give 0.0 and not a division by zero. The shorter times in the table keep one
    // decimal, while 10.4 ms and 100 ms are shown as whole numbers: 1040 samples at 100000 Hz read
    // "10 ms".
    const struct
    {
        int latency;
        double sampleRate;
        const char* text;
    } table[] = {
        { 0, 48000.0, "ZERO LATENCY" },
        { 0, 0.0, "ZERO LATENCY" },
        { 1, 0.0, "LATENCY 0.0 ms" },
        { 499, 100000.0, "LATENCY 5.0 ms" }, // 4.99 ms
        { 240, 48000.0, "LATENCY 5.0 ms" },
        { 1040, 100000.0, "LATENCY 10 ms" }, // 10.4 ms
        { 4800, 48000.0, "LATENCY 100 ms" },
    };

    for (const auto& row : table)
    {
        FixtureProcessor processor;
        // Rate and latency are set before the editor exists, and each row gets a fresh processor,
        // so no row sees an earlier row's values.
        processor.setRateAndBufferSizeDetails (row.sampleRate, 512);
        processor.setLatencySamples (row.latency);
        auto editor = makeEditor (processor, { "gain" });

        const auto runs = paintedTexts (*editor);
        EXPECT_EQ (editor->shownLatency, row.latency);

        const auto* title = findRun (runs, "Fixture");
        const auto* readout = findRun (runs, row.text);
        ASSERT_NE (title, nullptr);
        ASSERT_NE (readout, nullptr) << row.text;
        EXPECT_EQ (title->colour, vx::kCyan);
        EXPECT_EQ (readout->colour, vx::kCream.withAlpha ((juce::uint8) 0x73));

        // The readout starts 14 px after the title's measured width.
        const juce::Font titleFont (juce::FontOptions (22.0f, juce::Font::bold));
        // The title starts 8 px into the grid area, at 198, and 8 + 14 makes the 22 here. Its
        // width is measured at run time because it depends on the font installed; the size and
        // weight must match those used by the painter.
        const int expectedX = 190 + 22 + juce::roundToInt (juce::GlyphArrangement::getStringWidth (titleFont, "Fixture"));
        EXPECT_NEAR (title->origins.getX(), 198.0f, 1.0f);
        EXPECT_NEAR (readout->origins.getX(), (float) expectedX, 1.0f) << row.text;
    }
}

TEST (EditorPaint, MeterCaptions)
{
    FixtureProcessor processor;

    // The first line of the supplied text goes above the meter and the second below. Without a
    // second line the lower caption stays "Out", and without any function the upper one is made
    // from the value: 54 becomes "-54.0 dB".
    const struct
    {
        std::function<juce::String()> meterText;
        const char* above;
        const char* below;
    } table[] = {
        { {}, "-54.0 dB", "Out" },
        { [] { return juce::String ("12 LU\nLoud"); }, "12 LU", "Loud" },
        { [] { return juce::String ("solo"); }, "solo", "Out" },
    };

    for (const auto& row : table)
    {
        // A new editor per row, because the text function is handed over at construction.
        auto editor = makeEditor (
            processor, processor.apvts, { "gain" }, [] { return 0.0f; }, row.meterText);
        editor->meterValue = 54.0f;
        const auto runs = paintedTexts (*editor);
        const auto* above = findRun (runs, row.above);
        const auto* below = findRun (runs, row.below);
        ASSERT_NE (above, nullptr) << row.above;
        ASSERT_NE (below, nullptr) << row.below;
        EXPECT_LT (above->origins.getBottom(), (float) editor->meterBounds.getY());
        EXPECT_GT (below->origins.getY(), (float) editor->meterBounds.getBottom());
    }
}

TEST (EditorPaint, NarrowAndEmptyEditorsPaint)
{
    FixtureProcessor processor;
    // This layout has a group and a heading, so their drawing code also runs at sizes that leave
    // them no room.
    auto editor = makeEditor (processor, { "[gain", "mode]", "#Head" });

    // All three widths are below the 190 px where the grid starts. The test mainly requires that
    // painting completes.
    for (auto size : { juce::Point<int> (150, 220), juce::Point<int> (10, 10), juce::Point<int> (1, 1) })
    {
        editor->setSize (size.x, size.y);
        const auto image = render (*editor);
        EXPECT_EQ (image.getWidth(), size.x);
    }

    // An editor of size 0 has no picture of its own, so paint() is called on a small separate
    // image instead.
    editor->setSize (0, 0);
    juce::Image image (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (image);
    editor->paint (g);
}

//==============================================================================
// Neon backdrop

TEST (NeonBackdrop, AbsentWithoutTheVariable)
{
    // Has to come before the editor is made, and also covers a shell in which the variable happens
    // to be set.
    ScopedEnvironment neon ("VX_NEON", std::nullopt);
    FixtureProcessor processor;
    auto editor = makeEditor (processor, { "gain", "mix" });

    EXPECT_FALSE (editor->backdropPainter);
    render (*editor);
    EXPECT_FALSE (editor->backdropCache.isValid());

    // The variable is read once, at construction.
    ScopedEnvironment later ("VX_NEON", std::string ("1"));
    // If painting consulted the variable, this second render would be the one to switch the
    // backdrop on.
    render (*editor);
    EXPECT_FALSE (editor->backdropPainter);
}

TEST (NeonBackdrop, EmptyValueSwitchesItOnAndTheCacheIsReusedUntilResize)
{
    // The variable is present but empty: its presence switches the backdrop on, not its content.
    ScopedEnvironment neon ("VX_NEON", std::string());
    FixtureProcessor processor;
    auto editor = makeEditor (processor, { "gain", "mix", "tone", "flag", "mode" });

    ASSERT_TRUE (editor->backdropPainter);
    EXPECT_FALSE (editor->backdropCache.isValid()); // drawn on the first paint only

    const auto first = render (*editor);
    // juce::Image is a counted reference, so this copy keeps the old pixels alive. A rebuilt cache
    // then cannot reuse their address and compare equal by accident.
    const auto cache = editor->backdropCache;
    ASSERT_TRUE (cache.isValid());
    // The cache holds twice the editor's size in each direction, here 1352 x 616.
    EXPECT_EQ (cache.getWidth(), 2 * 676);
    EXPECT_EQ (cache.getHeight(), 2 * 308);

    render (*editor);
    EXPECT_TRUE (editor->backdropCache == cache); // same pixels object: reused

    // The glows show where the plain editor is flat kBg.
    EXPECT_FALSE (near (first.getPixelAt (20, 298), vx::kBg, 2));

    // A changed size must invalidate the cache on the next paint.
    editor->setSize (700, 320);
    render (*editor);
    const auto rebuilt = editor->backdropCache;
    EXPECT_FALSE (rebuilt == cache);
    EXPECT_EQ (rebuilt.getWidth(), 1400);
    EXPECT_EQ (rebuilt.getHeight(), 640);

    render (*editor);
    EXPECT_TRUE (editor->backdropCache == rebuilt); // rebuilt once, then reused

    // The variable no longer matters once the editor exists.
    ScopedEnvironment gone ("VX_NEON", std::nullopt);
    render (*editor);
    EXPECT_TRUE (editor->backdropCache == rebuilt);
}

TEST (NeonBackdrop, EmptyAreaDrawsNothing)
{
    ScopedEnvironment neon ("VX_NEON", std::string ("yes"));
    FixtureProcessor processor;
    auto editor = makeEditor (processor, { "gain" });

    juce::Image target (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (target);
    editor->backdropPainter (g, {});
    // No width but a height of 30: one missing dimension is enough to count as empty.
    editor->backdropPainter (g, { 0, 0, 0, 30 });
    // The early exit has to come before the cache is built, as there is no valid image of size 0.
    EXPECT_FALSE (editor->backdropCache.isValid());
    EXPECT_EQ (target.getPixelAt (1, 1).getAlpha(), 0);
}

//==============================================================================
// Pictures for people: a fixture editor using every form of the grammar, and
// the product's own layout, each plain and with the neon backdrop.

void writePng (const juce::Image& image, const juce::String& name)
{
    // juce::File expects an absolute path, so the variable must hold one.
    const juce::File dir (juce::SystemStats::getEnvironmentVariable ("VX_TEST_OUTPUT_DIR", {}));
    // Succeeds as well when the directory already exists. A failed assertion leaves only this
    // function; the calling test is marked as failed but goes on to the next picture.
    ASSERT_TRUE (dir.createDirectory());
    const auto file = dir.getChildFile (name);
    // FileOutputStream appends to an existing file. Without the deletion a second run would add
    // its data behind the old picture.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

TEST (EditorPictures, WritesFixtureAndProductPngs)
{
    if (juce::SystemStats::getEnvironmentVariable ("VX_TEST_OUTPUT_DIR", {}).isEmpty())
        GTEST_SKIP() << "VX_TEST_OUTPUT_DIR is not set";

    for (bool neonOn : { false, true })
    {
        // Set up before either editor of this round is built, since the variable is read at
        // construction, and undone at the end of the round.
        ScopedEnvironment neon ("VX_NEON", neonOn ? std::optional<std::string> ("") : std::nullopt);
        const juce::String suffix = neonOn ? "-neon.png" : ".png";

        FixtureProcessor fixture;
        setIndex (fixture.param ("enable"), 1.0f);
        setIndex (fixture.param ("tri"), 2.0f);
        setIndex (fixture.param ("mix"), -6.0f);
        // clang-format off
        auto editor = makeEditor (fixture, { "!power", "#Tone", "gain", "?mix", "tone>enable", "=shape",
                                             "#Switches", "[tone", "~tri", "mode]", "*Reset:gain,mix,tone",
                                             "|gain", "~abc", "mode>power", "flag" });
        // clang-format on
        editor->meterFromBottom = true;
        // 42 of 60 fills 70 percent of the bar.
        editor->meterValue = 42.0f;
        writePng (render (*editor), "fixture-editor" + suffix);

        DoublerProcessor doubler;
        auto product = makeEditor (doubler, doubler.apvts,
                                   { "!bypass", "=voices", "detune", "timing", "width", "lowcut", "doubles", "dry", "out" },
                                   [] { return 36.0f; });
        product->meterFromBottom = true;
        // Called by hand because the test does not wait for a timer tick. This reading is supplied
        // by the function given to makeEditor and is not written into meterValue as above.
        product->timerCallback();
        writePng (render (*product), "product-panel" + suffix);
    }
}
} // namespace
