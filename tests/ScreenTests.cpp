#include "EditorHarness.h"
#include "ProductWindow.h"
#include "ScaleFileSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace
{
const juce::Colour kPurple { 0xffc77dffu };

// In the product the screen is 676 x 200: listener at (338, 178), outer ring
// radius 136, dry source at (338, 144).
constexpr float kListenerX = 338.0f;

bool near (juce::Colour actual, juce::Colour expected, int tolerance)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

bool isPure (const juce::Image& image, juce::Point<float> p, juce::Colour colour)
{
    return near (image.getPixelAt ((int) std::floor (p.x), (int) std::floor (p.y)), colour, 3);
}

class ScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! sandbox.isolated())
            GTEST_SKIP() << "the scale file cannot be moved away from the real user folder here";

        window = std::make_unique<ProductWindow> (processor);
        ASSERT_EQ (screen().getBounds(), juce::Rectangle<int> (0, 0, 676, 200));

        for (int v = 0; v < DoublerProcessor::kNumVoices; ++v)
            hideVoice (v);
        setParameter (processor, "dry", 0.0f);
    }

    juce::Component& screen() const { return window->screen(); }

    // One tick of the window's timer.
    void tick() const { window->knobPanel().timerCallback(); }

    void showVoice (int v, float pan, float delayMs, float cents)
    {
        processor.voicePan[(size_t) v] = pan;
        processor.voiceDelayMs[(size_t) v] = delayMs;
        processor.voiceCents[(size_t) v] = cents;
    }

    // Not in use: the engine's marker pan, with a delay and pitch that would
    // put the voice on screen if the marker were ignored.
    void hideVoice (int v) { showVoice (v, 99.0f, 20.0f + 5.0f * (float) v, 3.0f); }

    std::vector<juce::String> textsIn (const PaintedFrame& frame, juce::Colour colour) const
    {
        std::vector<juce::String> found;
        for (const auto& run : frame.texts)
            if (run.colour == colour)
                found.push_back (run.text);
        return found;
    }

    ScaleFileSandbox sandbox;
    DoublerProcessor processor;
    std::unique_ptr<ProductWindow> window;
};

// One timer in the window: the screen moves on the knob panel's ticks, 30 a
// second, so that it and the meter are painted in one pass.
TEST_F (ScreenTest, RedrawsOnTheKnobPanelsTicks)
{
    EXPECT_EQ (dynamic_cast<juce::Timer*> (&screen()), nullptr);
    EXPECT_TRUE (window->knobPanel().isTimerRunning());
    EXPECT_EQ (window->knobPanel().getTimerInterval(), 33);

    showVoice (0, -0.5f, 35.0f, 0.0f);
    auto& recorder = editor_harness::recordRepaints (screen());
    tick();
    recorder.clear();
    showVoice (0, -0.4f, 30.0f, 3.0f);
    tick();
    EXPECT_FALSE (recorder.areas.empty() && ! recorder.wholeComponent);
}

//==============================================================================
// The timer repaints only what changed: nothing while the values hold still,
// and the rows where a changed item was and is now.

struct TickCase
{
    const char* what;
    std::function<void (DoublerProcessor&)> change;
    std::vector<juce::Point<int>> covered;   // must lie in a repainted area
    std::vector<juce::Point<int>> untouched; // must not
};

class ScreenTick : public ScreenTest,
                   public ::testing::WithParamInterface<TickCase>
{};

TEST_P (ScreenTick, RepaintsWhatChangedAndNothingWhileIdle)
{
    const auto& c = GetParam();
    setParameter (processor, "dry", 1.0f);
    showVoice (0, -0.5f, 35.0f, 0.0f); // (275.1, 81.0)
    showVoice (1, 0.3f, 10.0f, 20.0f); // (360.7, 102.9)

    auto& recorder = editor_harness::recordRepaints (screen());
    tick(); // the first tick has nothing to compare with
    recorder.clear();

    tick();
    tick();
    EXPECT_TRUE (recorder.areas.empty()) << "idle ticks repainted " << recorder.areas.size() << " areas";
    EXPECT_FALSE (recorder.wholeComponent);

    c.change (processor);
    tick();
    EXPECT_FALSE (recorder.wholeComponent);
    ASSERT_FALSE (recorder.areas.empty()) << c.what;

    const auto repainted = [&recorder] (juce::Point<int> p) {
        return std::any_of (recorder.areas.begin(), recorder.areas.end(), [p] (const auto& a) { return a.contains (p); });
    };
    // Bands across the whole width: a side cutting through the panel would
    // leave a seam.
    for (const auto& area : recorder.areas)
        EXPECT_EQ (area.getHorizontalRange(), juce::Range<int> (0, 676)) << c.what;

    for (auto p : c.covered)
        EXPECT_TRUE (repainted (p)) << c.what << ": " << p.toString() << " not repainted";
    for (auto p : c.untouched)
        EXPECT_FALSE (repainted (p)) << c.what << ": " << p.toString() << " repainted";

    // The change has been asked for once; the next ticks are idle again.
    recorder.clear();
    tick();
    EXPECT_TRUE (recorder.areas.empty()) << c.what;
}

const juce::Point<int> kHeaderLeft { 60, 28 }, kHeaderRight { 600, 28 }, kDry { 338, 144 },
    kVoice0 { 275, 81 }, kVoice1 { 360, 102 }, kLabelL { 200, 168 };

// clang-format off
INSTANTIATE_TEST_SUITE_P (Changes, ScreenTick, ::testing::Values (
    TickCase { "a voice moves", [] (DoublerProcessor& p) { p.voiceDelayMs[0] = 40.0f; },
               { kVoice0, { 338, 170 } }, { kHeaderLeft, kHeaderRight } },
    TickCase { "a voice crosses the centre", [] (DoublerProcessor& p) { p.voicePan[0] = 0.0f; },
               { kVoice0, { 338, 60 } }, { kHeaderLeft } },
    TickCase { "a voice goes out of use", [] (DoublerProcessor& p) { p.voicePan[1] = 99.0f; },
               { kVoice1 }, { kHeaderRight, kVoice0 } },
    TickCase { "the input grows louder", [] (DoublerProcessor& p) { p.inLevelDb = -12.0f; },
               { kDry, kVoice0, kVoice1 }, { kHeaderLeft, kHeaderRight } },
    TickCase { "the doubles level moves", [] (DoublerProcessor& p) { setParameter (p, "doubles", 3.0f); },
               { kVoice0, kVoice1 }, { kHeaderRight } },
    TickCase { "detune moves", [] (DoublerProcessor& p) { setParameter (p, "detune", 90.0f); },
               { kHeaderRight, kHeaderLeft }, { kVoice1, kDry } },
    TickCase { "the voice count changes", [] (DoublerProcessor& p) { setParameter (p, "voices", 1.0f); },
               { kHeaderLeft }, { kDry } },
    TickCase { "bypass", [] (DoublerProcessor& p) { setParameter (p, "bypass", 1.0f); },
               { { 338, 46 } }, { kDry, kLabelL } },
    TickCase { "dry off", [] (DoublerProcessor& p) { setParameter (p, "dry", 0.0f); },
               { kDry }, { kHeaderLeft, kVoice0 } }));
// clang-format on

//==============================================================================
struct HeaderCase
{
    float voices, detune, timing;
    const char* count;
    const char* summary;
};

class ScreenHeader : public ScreenTest,
                     public ::testing::WithParamInterface<HeaderCase>
{};

TEST_P (ScreenHeader, SummarisesVoicesDetuneAndTiming)
{
    const auto& c = GetParam();
    setParameter (processor, "voices", c.voices);
    setParameter (processor, "detune", c.detune);
    setParameter (processor, "timing", c.timing);

    const auto frame = paintFrame (screen());

    ASSERT_EQ (textsIn (frame, vx::kCream).size(), 1u);
    const auto& count = *std::find_if (frame.texts.begin(), frame.texts.end(),
                                       [] (const auto& run) { return run.colour == vx::kCream; });
    EXPECT_EQ (count.text, juce::String (c.count));
    EXPECT_FLOAT_EQ (count.font.getHeight(), 13.0f);
    EXPECT_TRUE (count.font.isBold());
    EXPECT_NEAR (count.origins.getX(), 26.0f, 1.0f); // left edge of the header
    EXPECT_GT (count.origins.getY(), 18.0f);
    EXPECT_LT (count.origins.getY(), 38.0f);

    const auto summary = textsIn (frame, vx::kCyan);
    ASSERT_EQ (summary.size(), 1u);
    EXPECT_EQ (summary.front(), juce::String (c.summary));
    for (const auto& run : frame.texts)
    {
        if (run.colour == vx::kCyan)
        {
            EXPECT_GT (run.origins.getX(), kListenerX); // right-aligned
            EXPECT_LT (run.origins.getRight(), 650.0f);
            EXPECT_FLOAT_EQ (run.origins.getY(), count.origins.getY());
        }
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Values, ScreenHeader, ::testing::Values (
    HeaderCase { 0.0f, 0.0f, 0.0f, "2 VOICES", "DETUNE +-0 cents   TIMING 7 ms" },
    HeaderCase { 1.0f, 100.0f, 100.0f, "4 VOICES", "DETUNE +-20 cents   TIMING 45 ms" },
    HeaderCase { 1.0f, 40.0f, 35.0f, "4 VOICES", "DETUNE +-8 cents   TIMING 20 ms" },
    // 16.5 ms rounds to the even neighbour.
    HeaderCase { 0.0f, 57.0f, 25.0f, "2 VOICES", "DETUNE +-11 cents   TIMING 16 ms" }));
// clang-format on

TEST_F (ScreenTest, BypassNoticeOnlyWhileBypassed)
{
    EXPECT_TRUE (textsIn (paintFrame (screen()), vx::kBlue).empty());

    setParameter (processor, "bypass", 1.0f);
    const auto frame = paintFrame (screen());

    const auto notices = textsIn (frame, vx::kBlue);
    ASSERT_EQ (notices.size(), 1u);
    EXPECT_EQ (notices.front(), juce::String ("BYPASS"));
    for (const auto& run : frame.texts)
    {
        if (run.colour == vx::kBlue)
        {
            EXPECT_FLOAT_EQ (run.font.getHeight(), 12.0f);
            EXPECT_NEAR (run.origins.getCentreX(), kListenerX, 25.0f); // centred over the stage
            EXPECT_GT (run.origins.getY(), 38.0f);                     // at the stage's top
            EXPECT_LT (run.origins.getY(), 54.0f);
        }
    }
    // Drawn last, over the stage.
    EXPECT_EQ (frame.texts.back().text, juce::String ("BYPASS"));
}

//==============================================================================
struct VoiceCase
{
    float pan, delayMs, cents;
    float x, y; // where the dot's centre must be
    bool cyan;
};

class ScreenVoiceDot : public ScreenTest,
                       public ::testing::WithParamInterface<VoiceCase>
{};

TEST_P (ScreenVoiceDot, SitsWhereThePanDelayAndPitchPutIt)
{
    const auto& c = GetParam();
    showVoice (1, c.pan, c.delayMs, c.cents);
    const auto image = paintFrame (screen()).image;

    const auto colour = c.cyan ? vx::kCyan : kPurple;
    const juce::Point<float> centre (c.x, c.y);

    // The opaque 12-pixel dot covers its centre and 3 px around it...
    for (auto offset : { juce::Point<float> (0, 0), { 3, 0 }, { -3, 0 }, { 0, 3 }, { 0, -3 } })
        EXPECT_TRUE (isPure (image, centre + offset, colour)) << "at offset " << offset.toString();

    // ...and no more than its 6 px radius: beyond lie only halo and ray.
    for (auto offset : { juce::Point<float> (9, 0), { -9, 0 }, { 0, 9 }, { 0, -9 } })
        EXPECT_FALSE (isPure (image, centre + offset, colour)) << "at offset " << offset.toString();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Voices, ScreenVoiceDot, ::testing::Values (
    // Centred: purple, straight above the listener at the nearest distance.
    VoiceCase { 0.0f, 0.0f, 0.0f, 338.0f, 130.4f, false },
    // Slightly left: already cyan.
    VoiceCase { -0.05f, 0.0f, 0.0f, 335.3f, 130.5f, true },
    VoiceCase { -0.5f, 35.0f, 0.0f, 275.1f, 81.0f, true },
    // Delays beyond 45.5 ms all reach the outer ring.
    VoiceCase { 1.0f, 70.0f, 0.0f, 462.1f, 122.5f, false },
    VoiceCase { -1.0f, 90.0f, -15.0f, 213.9f, 131.5f, true },
    // Sharp voices rise by 0.6 px per cent.
    VoiceCase { 0.3f, 10.0f, 20.0f, 360.7f, 102.9f, false }));
// clang-format on

TEST_F (ScreenTest, VoicesMarkedNotInUseAreNotDrawn)
{
    setParameter (processor, "voices", 1.0f);
    showVoice (0, -0.5f, 35.0f, 0.0f);
    showVoice (1, -0.2f, 10.0f, 5.0f);
    const auto image = paintFrame (screen()).image;

    const juce::Point<float> shown[] { { 275.1f, 81.0f }, { 322.7f, 109.7f } };
    for (auto p : shown)
        EXPECT_TRUE (isPure (image, p, vx::kCyan));

    // Nothing else of a voice's full colour anywhere on the stage.
    int strayPixels = 0;
    for (int y = 38; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const juce::Point<float> p ((float) x + 0.5f, (float) y + 0.5f);
            const auto nearShown = p.getDistanceFrom (shown[0]) < 7.0f || p.getDistanceFrom (shown[1]) < 7.0f;
            if (! nearShown && (isPure (image, p, vx::kCyan) || isPure (image, p, kPurple)))
                ++strayPixels;
        }
    }
    EXPECT_EQ (strayPixels, 0);
}

//==============================================================================
struct HaloCase
{
    float doublesDb, inputDb;
    float radius;
};

class ScreenVoiceHalo : public ScreenTest,
                        public ::testing::WithParamInterface<HaloCase>
{};

// Measured as how far right of a centred voice the picture differs from the
// same frame without that voice (the voice's ray runs straight down).
TEST_P (ScreenVoiceHalo, GrowsWithTheDoublesLevelAndTheInput)
{
    const auto& c = GetParam();
    setParameter (processor, "doubles", c.doublesDb);
    processor.inLevelDb = c.inputDb;

    const auto without = paintFrame (screen()).image;
    showVoice (0, 0.0f, 0.0f, 0.0f); // centre (338, 130.4)
    const auto with = paintFrame (screen()).image;

    const int row = 130;
    int lastChanged = -1;
    for (int x = 338; x < with.getWidth(); ++x)
        if (! near (with.getPixelAt (x, row), without.getPixelAt (x, row), 2))
            lastChanged = x;

    const auto reach = (float) (lastChanged + 1) - kListenerX;
    EXPECT_NEAR (reach, c.radius, 1.0f);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Levels, ScreenVoiceHalo, ::testing::Values (
    HaloCase { -24.0f, -100.0f, 8.0f },  // doubles at the bottom: the bare minimum
    HaloCase { -24.0f, 0.0f, 8.0f },
    HaloCase { 6.0f, -100.0f, 15.2f },   // silence: 8 + 0.4 x 18
    HaloCase { 6.0f, -50.0f, 15.2f },
    HaloCase { 6.0f, -6.0f, 26.0f },     // loud input: 8 + 18
    HaloCase { 6.0f, 3.0f, 26.0f },
    HaloCase { -9.0f, -28.0f, 14.3f },   // 8 + 9 x 0.7
    HaloCase { -4.0f, -100.0f, 12.8f })); // the defaults, silent

//==============================================================================
struct DryCase
{
    bool dry;
    float inputDb;
    int haloAlpha; // -1: no dry source at all
};
// clang-format on

class ScreenDrySource : public ScreenTest,
                        public ::testing::WithParamInterface<DryCase>
{};

TEST_P (ScreenDrySource, ShownOnlyWhenDryIsOnAndGlowsWithTheInput)
{
    const auto& c = GetParam();
    processor.inLevelDb = c.inputDb;
    const auto without = paintFrame (screen()).image;
    setParameter (processor, "dry", c.dry ? 1.0f : 0.0f);
    const auto with = paintFrame (screen()).image;

    const juce::Point<int> core (338, 144), halo (350, 144);
    if (c.haloAlpha < 0)
    {
        EXPECT_TRUE (near (with.getPixelAt (core.x, core.y), without.getPixelAt (core.x, core.y), 0));
        EXPECT_TRUE (near (with.getPixelAt (halo.x, halo.y), without.getPixelAt (halo.x, halo.y), 0));
        EXPECT_FALSE (near (with.getPixelAt (core.x, core.y), vx::kCream, 40));
        return;
    }

    EXPECT_TRUE (near (with.getPixelAt (core.x, core.y), vx::kCream, 1));
    EXPECT_FALSE (near (with.getPixelAt (338, 136), vx::kCream, 3)); // core is 14 px wide
    const auto expected = without.getPixelAt (halo.x, halo.y)
                              .overlaidWith (vx::kCream.withAlpha ((juce::uint8) c.haloAlpha));
    EXPECT_TRUE (near (with.getPixelAt (halo.x, halo.y), expected, 2))
        << with.getPixelAt (halo.x, halo.y).toDisplayString (false) << " vs " << expected.toDisplayString (false);
}

INSTANTIATE_TEST_SUITE_P (Inputs, ScreenDrySource, ::testing::Values (DryCase { true, -100.0f, 38 }, // 0.15 at silence
                                                                      DryCase { true, -28.0f, 77 },  // 0.30
                                                                      DryCase { true, -6.0f, 115 },  // 0.45
                                                                      DryCase { true, 2.0f, 115 }, DryCase { false, -6.0f, -1 }));

TEST_F (ScreenTest, PaintsAtAnySizeWithoutFault)
{
    showVoice (0, 0.5f, 20.0f, 5.0f);
    setParameter (processor, "dry", 1.0f);
    setParameter (processor, "bypass", 1.0f);

    for (auto size : { juce::Point<int> (0, 0), { 1, 1 }, { 19, 11 }, { 40, 30 }, { 60, 200 }, { 2000, 40 } })
    {
        screen().setSize (size.x, size.y);
        EXPECT_NO_THROW (paintFrame (screen())) << size.toString();
    }
}
} // namespace
