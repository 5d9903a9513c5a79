/*
 * Checks the product's window: its size and layout at a stored scale, the meter, the accent
 * colour, its answer to non-finite host values, its repainting and the embedded logo. The window
 * tests share a fixture that keeps the scale file in a sandbox and owns a processor. A test stores
 * the scale and sets published values first where it needs them, then builds a ProductWindow and
 * looks at its parts. Clicks, drags and timer ticks are made by calling the handlers directly, so
 * these tests need no real mouse and no waiting.
 */
#include "BinaryData.h"
#include "EditorHarness.h"
#include "ProductWindow.h"
#include "ScaleFileSandbox.h"
#include "ScaledEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{
// Expected in two places: the dot of a centred voice and the accent of the width knob.
const juce::Colour kPurple { 0xffc77dffu };

// Gives a test its own scale file and processor. The window is left to the test body, because the
// stored scale has to be in place before it is built.
class ProductEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so no test stores a scale in the
        // user's real folder.
        if (! sandbox.isolated())
            GTEST_SKIP() << "the scale file cannot be moved away from the real user folder here";
    }

    // Declared before the processor, so it is in place when the processor is constructed and is
    // destroyed after it.
    ScaleFileSandbox sandbox;
    DoublerProcessor processor;
};

TEST_F (ProductEditorTest, HostReceivesTheScaledWindow)
{
    EXPECT_TRUE (processor.hasEditor());
    const ProductWindow window (processor);
    EXPECT_NE (dynamic_cast<vx::ScaledEditor*> (&window.outer()), nullptr);
}

// A stored scale in percent and the outer size it must give. The editor is 676 by 508 and the bar
// above it adds 26 that are not scaled. At 85 the width is 574.6, rounded to 575, and the height
// is 431.8, rounded to 432, plus 26 = 458. At 75 it is 507 by 381 + 26 = 407.
struct WindowSizeCase
{
    const char* stored;
    int width, height;
};

class ProductWindowSize : public ProductEditorTest,
                          public ::testing::WithParamInterface<WindowSizeCase>
{};

TEST_P (ProductWindowSize, ScreenAboveTheKnobPanelAtTheStoredScale)
{
    const auto& c = GetParam();
    // Null stands for no stored scale, where the window must open at full size.
    if (c.stored != nullptr)
        sandbox.store (c.stored);

    const ProductWindow window (processor);

    EXPECT_EQ (window.outer().getWidth(), c.width);
    EXPECT_EQ (window.outer().getHeight(), c.height);

    // These bounds are the same for each stored scale: the parts are laid out in unscaled units,
    // and only the outer window's size follows the scale. The screen's 200 and the panel's 308
    // fill the height of 508.
    EXPECT_EQ (window.productEditor().getBounds(), juce::Rectangle<int> (0, 0, 676, 508));
    EXPECT_EQ (window.screen().getBounds(), juce::Rectangle<int> (0, 0, 676, 200));
    EXPECT_EQ (window.knobPanel().getBounds(), juce::Rectangle<int> (0, 200, 676, 308));

    // Child order: knob panel first, the screen over it.
    const auto& children = window.productEditor().getChildren();
    ASSERT_EQ (children.size(), 2);
    EXPECT_EQ (children[0], &window.knobPanel());
    EXPECT_EQ (children[1], &window.screen());
}

INSTANTIATE_TEST_SUITE_P (Scales, ProductWindowSize,
                          ::testing::Values (WindowSizeCase { nullptr, 676, 534 },
                                             WindowSizeCase { "85", 575, 458 },
                                             WindowSizeCase { "75", 507, 407 }));

TEST_F (ProductEditorTest, WindowShowsTheScreenScaledBelowTheBar)
{
    sandbox.store ("75");
    // A pan of 99 marks a voice as not in use. With the voices parked there first, voice 0 is the
    // only dot on the screen.
    for (int v = 0; v < DoublerProcessor::kNumVoices; ++v)
        processor.voicePan[(size_t) v] = 99.0f;
    processor.voicePan[0] = 0.0f; // a centred voice at 7 ms: (338, 130.4) on the screen
    processor.voiceDelayMs[0] = 0.0f;
    processor.voiceCents[0] = 0.0f;

    const ProductWindow window (processor);
    const auto image = window.outer().createComponentSnapshot (window.outer().getLocalBounds());

    // The bar's 26 pixels are added after scaling, since the bar keeps its height: 338 * 0.75 =
    // 253.5 and 26 + 130.4 * 0.75 = 123.8, so the pixel read is (254, 124).
    const auto dot = image.getPixelAt (juce::roundToInt (338.0f * 0.75f), juce::roundToInt (26.0f + 130.4f * 0.75f));
    // A few steps of tolerance per channel, as the dot is drawn through a scaling that can blend
    // colours slightly.
    EXPECT_NEAR (dot.getRed(), kPurple.getRed(), 3) << dot.toDisplayString (true);
    EXPECT_NEAR (dot.getGreen(), kPurple.getGreen(), 3) << dot.toDisplayString (true);
    EXPECT_NEAR (dot.getBlue(), kPurple.getBlue(), 3) << dot.toDisplayString (true);
}

// An output level and the meter value it must give: the level plus 60, but not below 0. So -18 dB
// gives 42, -100 dB gives 0, and 3 dB gives 63, beyond the bar's range.
struct MeterCase
{
    float outLevelDb, shown;
};

class ProductMeterSource : public ProductEditorTest,
                           public ::testing::WithParamInterface<MeterCase>
{};

TEST_P (ProductMeterSource, ShowsTheOutputLevelAboveMinus60dB)
{
    const ProductWindow window (processor);
    auto& panel = window.knobPanel();
    ASSERT_TRUE (panel.meterSource != nullptr);

    // Set after the window is built, so the source has to read the processor when it is called and
    // cannot rely on a value taken at construction.
    processor.outLevelDb = GetParam().outLevelDb;
    EXPECT_FLOAT_EQ (panel.meterSource(), GetParam().shown);
    EXPECT_FLOAT_EQ (panel.meterRange, 60.0f);
    EXPECT_TRUE (panel.meterFromBottom);
}

INSTANTIATE_TEST_SUITE_P (Levels, ProductMeterSource,
                          ::testing::Values (MeterCase { -100.0f, 0.0f },
                                             MeterCase { -60.0f, 0.0f },
                                             MeterCase { -18.0f, 42.0f },
                                             MeterCase { 0.0f, 60.0f },
                                             MeterCase { 3.0f, 63.0f })); // overs are the painter's to clamp

// A meter value and its caption. The caption takes the 60 off again: 57.3 - 60 = -2.7 dB.
struct CaptionCase
{
    float meterValue;
    const char* caption;
};

class ProductMeterCaption : public ProductEditorTest,
                            public ::testing::WithParamInterface<CaptionCase>
{};

// The caption above the bar names the output level the bar shows, not the
// bar's own 0..60 value.
TEST_P (ProductMeterCaption, ReadsTheOutputLevelInDecibels)
{
    const ProductWindow window (processor);
    auto& panel = window.knobPanel();
    ASSERT_TRUE (panel.meterText != nullptr);

    // Set by hand, so the caption is tested without a timer tick or the meter's own movement in
    // between.
    panel.meterValue = GetParam().meterValue;
    EXPECT_EQ (panel.meterText(), juce::String (GetParam().caption));
}

INSTANTIATE_TEST_SUITE_P (Values, ProductMeterCaption,
                          ::testing::Values (CaptionCase { 57.3f, "-2.7 dB" },
                                             CaptionCase { 0.0f, "-60.0 dB" },
                                             CaptionCase { 60.0f, "0.0 dB" },
                                             CaptionCase { 63.0f, "3.0 dB" }));

TEST_F (ProductEditorTest, OnlyTheWidthKnobWearsThePurpleAccent)
{
    const ProductWindow window (processor);
    int accented = 0;

    for (auto* control : window.knobPanel().controls)
    {
        const bool isWidth = control->paramId == "width";
        SCOPED_TRACE (control->paramId.toStdString());

        if (control->slider != nullptr)
        {
            // Asks whether the colour was set on this very slider. A colour that comes from the
            // look-and-feel does not count, so the other knobs must have no fill colour of their
            // own.
            EXPECT_EQ (control->slider->isColourSpecified (juce::Slider::rotarySliderFillColourId), isWidth);
            if (isWidth)
            {
                EXPECT_EQ (control->slider->findColour (juce::Slider::rotarySliderFillColourId), kPurple);
            }
        }
        // Here the colour in effect is compared, wherever it was set: purple for the width label
        // and something else for the others.
        EXPECT_EQ (control->label.findColour (juce::Label::textColourId) == kPurple, isWidth);
        accented += isWidth ? 1 : 0;
    }
    // Without this count the loop would also pass if the panel had no "width" control.
    EXPECT_EQ (accented, 1);
}

//==============================================================================
// A careless host sends NaN or an infinity for every parameter while the
// window is open (every format's wrapper announces a host's value the same
// way). The value in force stays, so the window must go on showing it, and
// the user's next touch must act on it: a click on "Dry" turns it off, a drag
// on "Detune" moves the knob and sends only finite values.

// Records every value a parameter announces.
class AnnouncedValues final : public juce::AudioProcessorParameter::Listener
{
public:
    // Listens from construction to destruction and keeps a reference to the processor, so it must
    // be destroyed before the processor. In the test below it is declared after it, which ensures
    // that.
    explicit AnnouncedValues (DoublerProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }
    ~AnnouncedValues() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }
    // Stored in the order of arrival and without a lock, so the values have to be announced on the
    // thread that reads the list.
    void parameterValueChanged (int, float value) override { values.push_back (value); }
    void parameterGestureChanged (int, bool) override {}

    std::vector<float> values;

private:
    DoublerProcessor& processor;
};

// A mouse drag on a component, from its centre `pixels` upwards.
void dragUp (juce::Component& component, int pixels)
{
    // Calls the component's mouse handlers directly, in the order a real drag would: one press, a
    // move for each pixel, one release. The whole drag happens within the call.
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto start = component.getLocalBounds().getCentre().toFloat();
    const auto time = juce::Time::getCurrentTime();
    // Each event carries the same press position and time; only the current position and the
    // buttons change. A slider works out its movement from these positions.
    const auto event = [&] (juce::Point<float> at, juce::ModifierKeys mods) {
        return juce::MouseEvent (source, at, mods, juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                                 &component, &component, time, start, time, 1, false);
    };
    const juce::ModifierKeys down (juce::ModifierKeys::leftButtonModifier);
    component.mouseDown (event (start, down));
    // Screen coordinates grow downwards, so moving up means subtracting from y. Going pixel by
    // pixel gives the slider many small moves, as a hand would, instead of one jump.
    for (int step = 1; step <= pixels; ++step)
        component.mouseDrag (event (start.translated (0.0f, (float) -step), down));
    // Released where the last move ended and with no button held, so the release adds no movement.
    component.mouseUp (event (start.translated (0.0f, (float) -pixels), juce::ModifierKeys()));
}

TEST_F (ProductEditorTest, AHostsNaNOrInfinityIsNeitherShownNorActedOn)
{
    const struct
    {
        const char* name;
        float value;
    } bad[] { { "NaN", std::numeric_limits<float>::quiet_NaN() },
              { "+inf", std::numeric_limits<float>::infinity() },
              { "-inf", -std::numeric_limits<float>::infinity() } };

    for (const auto& row : bad)
    {
        SCOPED_TRACE (row.name);
        // A new processor for each bad value, used instead of the fixture's, because the click and
        // the drag below change its parameters.
        DoublerProcessor fresh;
        const ProductWindow window (fresh);
        auto& panel = window.knobPanel();

        std::map<juce::String, juce::String> shownBefore;
        // The text is kept as well as the state, because it is what the user reads. Controls
        // without a slider are left out here; "dry" is noted separately below.
        for (auto* control : panel.controls)
            if (control->slider != nullptr)
                shownBefore[control->paramId] = control->slider->getTextFromValue (control->slider->getValue());
        const auto* dry = editor_harness::findControl (panel, "dry");
        const auto* detune = editor_harness::findControl (panel, "detune");
        // The pointers are used without further checks from here on, so a control that is not
        // found ends the test.
        ASSERT_NE (dry, nullptr);
        ASSERT_NE (detune, nullptr);
        ASSERT_NE (dry->button, nullptr);
        ASSERT_NE (detune->slider, nullptr);
        const bool dryLitBefore = dry->button->getToggleState();
        const auto dryTextBefore = dry->button->getButtonText();

        // Attached after the window is built and before the bad values are sent, so the list holds
        // only what those values and the later gestures announce.
        AnnouncedValues announced (fresh);
        for (auto* parameter : fresh.getParameters())
            parameter->setValueNotifyingHost (row.value); // as every wrapper passes a host's value on

        for (auto* control : panel.controls)
            if (control->slider != nullptr)
            {
                // Checked on its own, since the text comparison alone would not prove that the
                // number behind the text is finite.
                EXPECT_TRUE (std::isfinite (control->slider->getValue())) << control->paramId;
                EXPECT_EQ (control->slider->getTextFromValue (control->slider->getValue()), shownBefore[control->paramId])
                    << control->paramId;
            }
        EXPECT_EQ (dry->button->getToggleState(), dryLitBefore);
        EXPECT_EQ (dry->button->getButtonText(), dryTextBefore);
        EXPECT_TRUE (announced.values.empty()) << "a value that was not applied was announced";

        // "Dry" is On: a click turns it off.
        ASSERT_EQ (fresh.apvts.getParameter ("dry")->getValue(), 1.0f);
        // Only the handler is called, so the button has not flipped its own toggle state first.
        // The handler has to turn the parameter from 1 to 0 in that situation too.
        dry->button->onClick();
        EXPECT_EQ (fresh.apvts.getParameter ("dry")->getValue(), 0.0f);

        // A drag up turns "Detune" up, and only finite values are sent.
        const auto detuneBefore = fresh.apvts.getParameter ("detune")->getValue();
        dragUp (*detune->slider, 30);
        EXPECT_GT (fresh.apvts.getParameter ("detune")->getValue(), detuneBefore);
        // The list was empty before the click, so it now holds what the click on "Dry" and the
        // drag on "Detune" sent.
        for (const auto value : announced.values)
            EXPECT_TRUE (std::isfinite (value));
    }
}

TEST_F (ProductEditorTest, EveryOpeningBuildsAFreshWindow)
{
    sandbox.store ("85");
    // Held by pointer so that it can be closed while the second is still open. Both windows use
    // the same processor at the same time, so neither may own anything the other needs.
    auto first = std::make_unique<ProductWindow> (processor);
    const ProductWindow second (processor);
    EXPECT_NE (&first->screen(), &second.screen());

    first.reset(); // closing one window leaves the other working
    EXPECT_NO_THROW (paintFrame (second.screen()));
    EXPECT_EQ (second.outer().getWidth(), 575);
}

//==============================================================================
// The open window repaints only the areas its timers ask for. Painting just
// those areas over the previous picture must give, pixel for pixel, the
// window drawn afresh: at every size, with and without the neon backdrop.

struct RepaintCase
{
    const char* stored; // the window size
    bool neon;
};

class ProductWindowRepaint : public ProductEditorTest,
                             public ::testing::WithParamInterface<RepaintCase>
{};

// The whole window into a fresh image, as a host's window shows it.
juce::Image paintWhole (juce::Component& window)
{
    // Cleared to transparent, so areas the window leaves unpainted compare equal between two
    // pictures instead of holding leftover memory.
    juce::Image image (juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
    juce::Graphics g (image);
    window.paintEntireComponent (g, false);
    return image;
}

// Where two pictures differ: the count and the first such pixel.
std::string differences (const juce::Image& a, const juce::Image& b)
{
    // The counter goes up only at a differing pixel, because the second half of the condition is
    // not evaluated for equal ones; its old value of 0 picks out the first. The loop runs over the
    // size of `a`, so both pictures must be equally large.
    int count = 0;
    std::string first;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y) && count++ == 0)
                first = "first at (" + std::to_string (x) + ", " + std::to_string (y) + ")";
    // Equal pictures give an empty text, so a test can compare with "" and a failure prints the
    // count and the place.
    return count == 0 ? std::string() : std::to_string (count) + " pixels differ, " + first;
}

TEST_P (ProductWindowRepaint, RepaintedAreasGiveTheWindowDrawnAfresh)
{
    const auto& c = GetParam();
    sandbox.store (c.stored);
    // Declared before the window, so the setting holds while the window is built, for as long as
    // it lives and while it is destroyed.
    editor_harness::ScopedEnvironment neon ("VX_NEON", c.neon ? std::optional<std::string> ("") : std::nullopt);

    for (int v = 0; v < DoublerProcessor::kNumVoices; ++v)
        processor.voicePan[(size_t) v] = 99.0f;
    const auto place = [] (DoublerProcessor& p, int v, float pan, float delayMs, float cents) {
        p.voicePan[(size_t) v] = pan;
        p.voiceDelayMs[(size_t) v] = delayMs;
        p.voiceCents[(size_t) v] = cents;
    };
    // Two voices are in use at the start, one on each side. The steps below move them, bring in
    // voices 2 and 3 and later take voice 2 away.
    place (processor, 0, -0.5f, 35.0f, 0.0f);
    place (processor, 1, 0.4f, 12.0f, 4.0f);
    processor.outLevelDb = -20.0f;

    const ProductWindow window (processor);
    auto& outer = window.outer();
    auto& panel = window.knobPanel();

    // The panel's tick moves the screen too.
    const auto tick = [&] { panel.timerCallback(); };
    // One tick before the first picture lets the window take in the values set above, so their
    // effect is not blamed on the first step.
    tick();
    auto picture = paintWhole (outer);

    // A parameter change also repaints its knob or button, a box of the
    // framework's own; over the backdrop's scaled image the renderer shades
    // the column at such a box's edge a little differently, so with the
    // backdrop those steps only bring the picture up to date.
    const struct
    {
        const char* what;
        std::function<void (DoublerProcessor&)> change;
        bool movesAControl;
    } steps[] = {
        { "nothing", [] (DoublerProcessor&) {}, false },
        { "a voice drifts", [&] (DoublerProcessor& p) { place (p, 0, -0.49f, 35.3f, 0.4f); }, false },
        { "a voice comes into use", [&] (DoublerProcessor& p) { place (p, 2, 0.9f, 44.0f, -8.0f); }, false },
        { "a voice crosses the centre", [&] (DoublerProcessor& p) { place (p, 1, -0.01f, 12.0f, 4.0f); }, false },
        { "a voice rises into the header", [&] (DoublerProcessor& p) { place (p, 3, 0.0f, 70.0f, 20.0f); }, false },
        { "the input grows louder", [] (DoublerProcessor& p) { p.inLevelDb = -9.0f; }, false },
        { "the doubles level moves", [] (DoublerProcessor& p) { setParameter (p, "doubles", 5.0f); }, true },
        { "detune and timing move", [] (DoublerProcessor& p) { setParameter (p, "detune", 73.0f); setParameter (p, "timing", 12.0f); }, true },
        { "bypass on", [] (DoublerProcessor& p) { setParameter (p, "bypass", 1.0f); }, true },
        { "dry off, bypass off", [] (DoublerProcessor& p) { setParameter (p, "dry", 0.0f); setParameter (p, "bypass", 0.0f); }, true },
        { "a voice goes out of use", [] (DoublerProcessor& p) { p.voicePan[2] = 99.0f; }, false },
        { "the output falls silent", [] (DoublerProcessor& p) { p.outLevelDb = -100.0f; }, false },
        { "the meter keeps falling", [] (DoublerProcessor&) {}, false },
        { "the output peaks", [] (DoublerProcessor& p) { p.outLevelDb = 0.0f; }, false },
    };

    // The steps build on each other and cannot be reordered freely. Voice 2 goes out of use only
    // after it has come into use, and "the meter keeps falling" changes nothing itself: it watches
    // the bar still moving after the output fell silent one step earlier.
    for (const auto& step : steps)
    {
        // Installed before the change, because a parameter change can ask for a repaint at once,
        // ahead of the tick.
        auto& recorder = editor_harness::recordRepaints (outer);
        step.change (processor);
        tick();

        // A request for the whole window would make the comparison below pass whatever the
        // separate areas were, so it counts as a failure.
        ASSERT_FALSE (recorder.wholeComponent) << step.what;
        juce::RectangleList<int> areas;
        for (const auto& area : recorder.areas)
            areas.add (area);
        // A component owns its cached image and deletes it when another is set, so the areas are
        // copied out before this call.
        outer.setCachedComponentImage (nullptr); // paint for real again

        // If no area was asked for, the old picture stays as it is and must still match the fresh
        // one. A change that failed to request its repaint therefore shows up as a difference.
        if (! areas.isEmpty())
        {
            // Drawn over the old picture with the clip limited to the requested areas, so a pixel
            // outside them keeps its old colour.
            juce::Graphics g (picture);
            g.reduceClipRegion (areas);
            outer.paintEntireComponent (g, false);
        }

        const auto fresh = paintWhole (outer);
        if (! (c.neon && step.movesAControl))
        {
            EXPECT_EQ (differences (picture, fresh), "") << step.what << " (" << areas.getNumRectangles() << " areas)";
        }
        // The next step starts from the fresh picture, so a difference is reported once, at the
        // step that caused it, and the tolerated ones do not build up.
        picture = fresh;
    }
}

INSTANTIATE_TEST_SUITE_P (SizesAndBackdrops, ProductWindowRepaint,
                          ::testing::Values (RepaintCase { "100", false },
                                             RepaintCase { "85", false },
                                             RepaintCase { "75", false },
                                             RepaintCase { "100", true },
                                             RepaintCase { "85", true }));

//==============================================================================
// The embedded logo and the lookup functions that come with it.
TEST (LogoResource, IsASquarePictureWithAlpha)
{
    const auto logo = juce::ImageFileFormat::loadFrom (BinaryData::logo_png, (size_t) BinaryData::logo_pngSize);
    // A picture that fails to decode ends the test before its size is judged.
    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (logo.getWidth(), 360);
    EXPECT_EQ (logo.getHeight(), 360);
    EXPECT_TRUE (logo.hasAlphaChannel());

    // PNG colour type 6: 8-bit RGBA.
    const auto* bytes = reinterpret_cast<const unsigned char*> (BinaryData::logo_png);
    EXPECT_EQ (std::memcmp (bytes + 1, "PNG", 3), 0);
    // The header's fixed layout gives these positions: 8 signature bytes, 4 for the chunk length,
    // 4 for its type, 4 each for width and height make 24. Byte 24 is the bit depth and byte 25
    // the colour type.
    EXPECT_EQ (bytes[24], 8);
    EXPECT_EQ (bytes[25], 6);
}

TEST (LogoResource, IsListedAndFoundByName)
{
    ASSERT_EQ (BinaryData::namedResourceListSize, 1);
    EXPECT_STREQ (BinaryData::namedResourceList[0], "logo_png");
    EXPECT_STREQ (BinaryData::originalFilenames[0], "logo.png");

    // Starts at a value no resource can have, so the size compared below must have been written by
    // the lookup.
    int size = -1;
    EXPECT_EQ (BinaryData::getNamedResource ("logo_png", size), BinaryData::logo_png);
    EXPECT_EQ (size, BinaryData::logo_pngSize);

    // The lookup goes by resource name and needs an exact match: the file name, a shortened name,
    // an empty name and null must each give null.
    for (const char* unknown : { "logo.png", "logo_pn", "", static_cast<const char*> (nullptr) })
    {
        // Reset for each name, so the 0 expected below comes from this very call and not from the
        // one before.
        size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (unknown, size), nullptr);
        EXPECT_EQ (size, 0);
    }

    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("logo_png"), "logo.png");
    // This lookup takes the resource name as well; handing it the file name it would return finds
    // nothing.
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("logo.png"), nullptr);
}
} // namespace
