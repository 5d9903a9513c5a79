// What the editor's controls do: bindings to parameters in both directions,
// host gestures, button texts and stepping, power buttons, reset buttons,
// dormant knobs; the timer's meter ballistics and repaint areas; clicks that
// reach the editor itself.

#include "EditorHarness.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace editor_harness;
using Strings = std::vector<std::string>;

// Component alpha is stored as a byte, so alphas are compared to within 0.005.

namespace
{
//==============================================================================
// Bindings and gestures

TEST (EditorControls, KnobFollowsItsParameterAndTurnsItAsOneGesture)
{
    FixtureProcessor processor;
    // Controls keep the order of the item strings, so controls[0] is the mix knob and controls[1]
    // the gain fader, which the leading bar asks for.
    auto editor = makeEditor (processor, { "mix", "|gain" });
    auto& control = *editor->controls[0];
    auto& mix = processor.param ("mix");

    EXPECT_EQ (control.label.getText(), "Mix");
    EXPECT_EQ (control.label.getJustificationType(), juce::Justification::centred);
    EXPECT_FLOAT_EQ (control.label.getFont().getHeight(), 13.0f);
    EXPECT_EQ (control.slider->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (control.slider->getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (control.slider->isTextBoxEditable());
    EXPECT_EQ (control.slider->getTextBoxWidth(), 76);
    EXPECT_EQ (control.slider->getTextBoxHeight(), 18);

    // The value box wears the theme: cream text and no outline, for knobs and faders alike.
    for (auto* slider : { control.slider.get(), editor->controls[1]->slider.get() })
    {
        // The slider offers no accessor for its value box, so it is looked for among the child
        // components by type. The ASSERT below the loop stops the test before a null pointer is
        // used.
        juce::Label* valueBox = nullptr;
        for (auto* child : slider->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                valueBox = label;

        ASSERT_NE (valueBox, nullptr);
        EXPECT_EQ (valueBox->findColour (juce::Label::outlineColourId), juce::Colours::transparentBlack);
        EXPECT_EQ (valueBox->findColour (juce::Label::textColourId), vx::kCream);
    }

    // setIndex takes a value in the parameter's own units, not a normalised one: -12 here has to
    // read -12.0 on the slider and "-12.0" as text.
    setIndex (mix, -12.0f);
    EXPECT_DOUBLE_EQ (control.slider->getValue(), -12.0);
    EXPECT_EQ (control.slider->getTextFromValue (control.slider->getValue()), "-12.0");

    GestureLog log ({ &mix });
    {
        // The guard sends the drag start when built and the drag end when destroyed, as a mouse
        // drag would. The log is read after the inner block, since "end mix" does not exist before
        // it closes.
        juce::Slider::ScopedDragNotification drag (*control.slider);
        control.slider->setValue (3.0, juce::sendNotificationSync);
        control.slider->setValue (4.5, juce::sendNotificationSync);
    }
    // Two values were set inside the drag but one "value mix" is expected, so this checks the
    // bracket and its order, not how many values were sent. The last value, 4.5, is the one that
    // stays.
    EXPECT_EQ (log.gestures(), (Strings { "begin mix", "value mix", "end mix" }));
    EXPECT_FLOAT_EQ (valueOf (mix), 4.5f);
}

TEST (EditorControls, ComboListsChoicesAndBindsBothWays)
{
    FixtureProcessor processor;
    auto editor = makeEditor (processor, { "shape" });
    auto& combo = *editor->controls[0]->combo;
    auto& shape = processor.param ("shape");

    ASSERT_EQ (combo.getNumItems(), 5);
    EXPECT_EQ (combo.getItemText (4), "Noise");
    // Combo ids are the choice index plus one, because JUCE keeps id 0 for "nothing selected". So
    // index 4 has id 5, parameter value 3 selects id 4, and selecting id 2 below writes value 1.
    EXPECT_EQ (combo.getItemId (4), 5);
    EXPECT_EQ (combo.getSelectedId(), 1);

    setIndex (shape, 3.0f);
    EXPECT_EQ (combo.getSelectedId(), 4);

    GestureLog log ({ &shape });
    // The synchronous notification makes the parameter change before the call returns; with an
    // asynchronous one the checks below would run too early.
    combo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (valueOf (shape), 1.0f);
    EXPECT_EQ (log.gestures(), (Strings { "begin shape", "value shape", "end shape" }));
}

struct ToggleCase
{
    const char* item;
    float index;
    const char* text;
    // The expected light, which is kept apart from the text because a leading tilde inverts the
    // light and leaves the text alone.
    bool lit;
};

TEST (EditorControls, ToggleShowsChoiceTextAndLightsByIndex)
{
    const ToggleCase table[] = {
        { "mode", 0.0f, "Soft", false },
        { "mode", 1.0f, "Hard", true },
        { "~mode", 0.0f, "Soft", true }, // inverted: lit at the first choice
        { "~mode", 1.0f, "Hard", false },
    };

    for (const auto& row : table)
    {
        // Each row gets its own processor and editor, so no row starts from the value the one
        // before it left behind.
        FixtureProcessor processor;
        auto editor = makeEditor (processor, { row.item });
        auto& button = *editor->controls[0]->button;
        setIndex (processor.param ("mode"), row.index);
        EXPECT_EQ (button.getButtonText(), row.text) << row.item << " " << row.index;
        EXPECT_EQ (button.getToggleState(), row.lit) << row.item << " " << row.index;
    }
}

TEST (EditorControls, ToggleClickFlipsItsParameterAsOneGesture)
{
    FixtureProcessor processor;
    auto editor = makeEditor (processor, { "~mode" });
    auto& button = *editor->controls[0]->button;
    auto& mode = processor.param ("mode");

    GestureLog log ({ &mode });
    // Calling onClick directly runs the editor's handler without JUCE's own mouse handling, so a
    // changed toggle state has to come from the parameter and not from the button.
    button.onClick();
    EXPECT_FLOAT_EQ (valueOf (mode), 1.0f);
    EXPECT_EQ (button.getButtonText(), "Hard");
    // The item is inverted, so moving from choice 0 to choice 1 puts the light out even though the
    // value went up.
    EXPECT_FALSE (button.getToggleState());
    button.onClick();
    EXPECT_FLOAT_EQ (valueOf (mode), 0.0f);
    EXPECT_EQ (log.gestures(), (Strings { "begin mode", "value mode", "end mode", "begin mode", "value mode", "end mode" }));
}

TEST (EditorControls, ThreeStateButtonSteppingAndLook)
{
    // The stepping direction depends on the choices. With an "Off" choice a click counts down and
    // wraps, 2, 1, 0 and then 2 again; without one it counts up, 1, 2, 0, 1. The fourth step is
    // there to prove the wrap.
    const struct
    {
        const char* item;
        const char* param;
        std::vector<float> steps;
    } table[] = {
        { "~tri", "tri", { 2.0f, 1.0f, 0.0f, 2.0f } }, // with an "Off" choice
        { "~abc", "abc", { 1.0f, 2.0f, 0.0f, 1.0f } },
    };

    for (const auto& row : table)
    {
        FixtureProcessor processor;
        auto editor = makeEditor (processor, { row.item });
        auto& button = *editor->controls[0]->button;
        auto& parameter = processor.param (row.param);

        for (auto expected : row.steps)
        {
            // A new log for each click makes front and back the first and last event of that click
            // alone. One log for all the clicks would hide a missing begin or end in the middle.
            GestureLog log ({ &parameter });
            button.onClick();
            EXPECT_FLOAT_EQ (valueOf (parameter), expected) << row.item;
            EXPECT_EQ (log.gestures().front(), "begin " + std::string (row.param));
            EXPECT_EQ (log.gestures().back(), "end " + std::string (row.param));
        }
    }

    // The look is checked on a fresh editor and driven through the parameter, so it does not
    // depend on the stepping order above.
    FixtureProcessor processor;
    auto editor = makeEditor (processor, { "~tri" });
    auto& button = *editor->controls[0]->button;
    auto& tri = processor.param ("tri");

    const struct
    {
        float index;
        const char* text;
        bool lit;
        // The lit colour is set on the button even while it is unlit, so the "Off" row expects a
        // colour too. It must also go back from orange when the third state is left.
        juce::uint32 onColour;
    } looks[] = {
        { 0.0f, "Off", false, 0xff19f0d8 },
        { 1.0f, "Low", true, 0xff19f0d8 },
        { 2.0f, "High", true, 0xffff9f43 }, // the third state of an "Off" button is orange
    };

    for (const auto& row : looks)
    {
        setIndex (tri, row.index);
        EXPECT_EQ (button.getButtonText(), row.text);
        EXPECT_EQ (button.getToggleState(), row.lit) << row.text;
        EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId).getARGB(), row.onColour) << row.text;
    }
}

TEST (EditorControls, BypassButtonIsFlatPowerButtonClickedAsOneGesture)
{
    FixtureProcessor processor;
    auto editor = makeEditor (processor, { "!mode", "gain" });
    // The leading exclamation mark puts this button in bypassButton and not among the controls, so
    // "gain" would be controls[0] here.
    auto& button = *editor->bypassButton;
    auto& mode = processor.param ("mode");

    EXPECT_EQ (button.getButtonText(), "BYPASS");
    EXPECT_TRUE (button.getProperties().contains ("vxFlat"));
    EXPECT_TRUE (button.getProperties().contains ("vxPower"));
    EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId), vx::kBlue);
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOnId), juce::Colours::white);

    GestureLog log ({ &mode });
    button.onClick();
    EXPECT_FLOAT_EQ (valueOf (mode), 1.0f);
    EXPECT_TRUE (button.getToggleState());
    button.onClick();
    EXPECT_FLOAT_EQ (valueOf (mode), 0.0f);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (log.gestures(), (Strings { "begin mode", "value mode", "end mode", "begin mode", "value mode", "end mode" }));
}

TEST (EditorControls, PowerButtonTextColoursAndKnobState)
{
    // The part after ">" names the power parameter. A button is lit when that parameter is at its
    // upper value, which for "power" is the choice "Off"; that is why its lit look is the dim one,
    // with text at alpha 0xcc, or 204/255 = 0.8.
    const struct
    {
        const char* item;
        const char* power;
        const char* powerText;
        juce::uint32 onColour, onTextColour;
    } table[] = {
        { "gain>power", "power", "OFF", 0xff3a4050, 0xccf7ecd2 }, // choices (On, Off): dim
        { "gain>enable", "enable", "ON", 0xff3d8bff, 0xffffffff },
        { "gain>flag", "flag", "BYPASS", 0xff3d8bff, 0xffffffff }, // not a choice parameter
    };

    for (const auto& row : table)
    {
        FixtureProcessor processor;
        auto editor = makeEditor (processor, { row.item });
        auto& control = *editor->controls[0];
        auto& power = processor.param (row.power);

        ASSERT_TRUE (control.hasPower) << row.item;
        EXPECT_EQ (control.powerParam, &power);
        // The knob has no value box of its own because the power button below it shows the value
        // while the power is off.
        EXPECT_EQ (control.slider->getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_EQ (control.button->findColour (juce::TextButton::buttonOnColourId).getARGB(), row.onColour) << row.item;
        EXPECT_EQ (control.button->findColour (juce::TextButton::textColourOnId).getARGB(), row.onTextColour) << row.item;

        // Power off: the knob is live and the button shows its value.
        EXPECT_EQ (control.button->getButtonText(), control.slider->getTextFromValue (control.slider->getValue()));
        EXPECT_FALSE (control.button->getToggleState());
        EXPECT_NEAR (control.slider->getAlpha(), 1.0f, 0.005f);

        // Power on: the knob is greyed and lets clicks through.
        control.button->onClick();
        // getValue is normalised, so this one comparison serves the choice parameters and the flag
        // alike.
        EXPECT_GT (power.getValue(), 0.5f) << row.item;
        EXPECT_EQ (control.button->getButtonText(), row.powerText);
        EXPECT_TRUE (control.button->getToggleState());
        EXPECT_NEAR (control.slider->getAlpha(), 0.35f, 0.005f);
        // Both flags start as true, so the check can pass only if getInterceptsMouseClicks really
        // reports false. The knob has to be deaf for a click on it to reach the editor, which then
        // switches the power off.
        bool selfClicks = true, childClicks = true;
        control.slider->getInterceptsMouseClicks (selfClicks, childClicks);
        EXPECT_FALSE (selfClicks || childClicks);

        // The host switches it off again.
        setIndex (power, 0.0f);
        // No click took place here: the button and the knob have to follow the parameter itself,
        // or automation would leave them showing the old state.
        EXPECT_FALSE (control.button->getToggleState());
        EXPECT_NEAR (control.slider->getAlpha(), 1.0f, 0.005f);
        control.slider->getInterceptsMouseClicks (selfClicks, childClicks);
        EXPECT_TRUE (selfClicks && childClicks);
    }
}

TEST (EditorControls, PowerButtonShowsTheKnobValueLiveWhileOff)
{
    FixtureProcessor processor;
    auto editor = makeEditor (processor, { "mix>enable" });
    auto& control = *editor->controls[0];

    // The value arrives from the parameter side first and from the slider side below. Both paths
    // must refresh the button text, as it is the only readout this knob has.
    setIndex (processor.param ("mix"), -6.5f);
    EXPECT_EQ (control.button->getButtonText(), "-6.5");

    control.slider->setValue (2.0, juce::sendNotificationSync);
    EXPECT_EQ (control.button->getButtonText(), "2.0");
}

TEST (EditorControls, PowerClickOnAFloatParameterReachesTheTopOfItsRange)
{
    // A power parameter that is not a switch still lights on a click.
    FixtureProcessor processor;
    auto editor = makeEditor (processor, { "gain>tone" });
    auto& control = *editor->controls[0];

    control.button->onClick();
    // The click goes to the end of the range and not to 1.0 in the parameter's units: normalised 1
    // is 100 for "tone". The second click goes to the other end, 0.
    EXPECT_FLOAT_EQ (valueOf (processor.param ("tone")), 100.0f);
    EXPECT_TRUE (control.button->getToggleState());
    control.button->onClick();
    EXPECT_FLOAT_EQ (valueOf (processor.param ("tone")), 0.0f);
}

TEST (EditorControls, ResetButtonRestoresDefaultsInListOrderOneGestureEach)
{
    FixtureProcessor processor;
    // The list after the colon is untidy on purpose: spaces around ids, an unknown id and an empty
    // entry. Trimming and skipping must leave mix, gain and shape, in that order.
    auto editor = makeEditor (processor, { "*Reset: mix ,nope,gain,, shape" });
    auto& control = *editor->controls[0];
    auto& gain = processor.param ("gain");
    auto& mix = processor.param ("mix");
    auto& shape = processor.param ("shape");

    // A reset button acts on several parameters and is bound to none, so its id and label stay
    // empty. Code that walks the controls must allow for that.
    EXPECT_TRUE (control.paramId.isEmpty());
    EXPECT_TRUE (control.label.getText().isEmpty());

    // Each parameter is moved off its default first, otherwise a reset that did nothing would
    // pass. The log is created after these moves so that it holds only what the click causes.
    setIndex (gain, 1.0f);
    setIndex (mix, 5.0f);
    setIndex (shape, 4.0f);

    // The log is given gain first, while the expected events start with mix, so the order seen
    // below comes from the button's list and not from the log.
    GestureLog log ({ &gain, &mix, &shape });
    control.button->onClick();

    EXPECT_FLOAT_EQ (valueOf (gain), 0.25f);
    EXPECT_FLOAT_EQ (valueOf (mix), 0.0f);
    EXPECT_FLOAT_EQ (valueOf (shape), 0.0f);
    // clang-format off
    EXPECT_EQ (log.gestures(), (Strings { "begin mix", "value mix", "end mix", "begin gain", "value gain", "end gain",
                                          "begin shape", "value shape", "end shape" }));
    // clang-format on
}

TEST (EditorControls, DormantKnobStartsDimmedAndDeaf)
{
    FixtureProcessor processor;
    auto editor = makeEditor (processor, { "?gain" });
    auto& control = *editor->controls[0];

    EXPECT_TRUE (control.dormant);
    // One byte step of alpha is 1/255, about 0.0039, so a tolerance of 0.005 absorbs the rounding
    // and still tells 0.38 from the 0.35 of a knob greyed by its power.
    EXPECT_NEAR (control.slider->getAlpha(), 0.38f, 0.005f);
    EXPECT_NEAR (control.label.getAlpha(), 0.55f, 0.005f);
    bool selfClicks = true, childClicks = true;
    control.slider->getInterceptsMouseClicks (selfClicks, childClicks);
    EXPECT_FALSE (selfClicks || childClicks);

    // It still follows its parameter.
    setIndex (processor.param ("gain"), 0.75f);
    // Being dormant changes the look and the mouse handling only. The binding stays live, so the
    // knob shows the right value when it is woken.
    EXPECT_DOUBLE_EQ (control.slider->getValue(), 0.75);
}

TEST (EditorControls, ParameterChangesAfterTheEditorIsGoneAreHarmless)
{
    FixtureProcessor processor;
    {
        // The items mix bypass, plain, dormant, powered, stepping, toggle, combo and reset
        // controls, so that the listeners of each kind are torn down. The inner block destroys the
        // editor while the processor lives on.
        auto editor = makeEditor (processor, { "!power", "gain", "?mix>enable", "~tri", "mode", "shape", "*R:gain" });
        // The bypass item is not counted among the controls, so index 1 is the dormant mix knob
        // with its power button.
        editor->controls[1]->button->onClick();
    }

    // A normalised 1.0 is valid for every parameter whatever its range. A listener the editor had
    // left registered would be called here on a destroyed object.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (1.0f);

    // There is no state left to compare: getting this far without a crash is the result.
    SUCCEED();
}

TEST (EditorControls, UnknownIdsLeaveAWorkingEditor)
{
    FixtureProcessor processor;
    auto editor = makeEditor (processor, { "!nope", "[ghost", "gain>ghost", "mix]", "*R:ghost" });

    // An unknown power id drops the whole "gain>ghost" item, whereas the closing bracket on "mix]"
    // does no harm without an open group. The reset button stays although its list names nothing
    // known.
    ASSERT_EQ (editor->controls.size(), 2); // mix and the reset button
    EXPECT_TRUE (editor->groups.empty());
    EXPECT_EQ (editor->bypassButton, nullptr);

    // The click has nothing to reset, and the tick and the rendering run without a bypass button
    // or a group. Each of them must cope with what is absent.
    editor->controls[1]->button->onClick();
    editor->timerCallback();
    const auto image = render (*editor);
    EXPECT_EQ (image.getWidth(), editor->getWidth());
}

//==============================================================================
// Timer

TEST (EditorTimer, MeterRisesAtOnceAndFallsByAFifthPerTick)
{
    FixtureProcessor processor;
    // The lambda captures this variable by reference, so assigning to it sets the level that the
    // next tick reads.
    float source = 0.0f;
    auto editor = makeEditor (processor, processor.apvts, { "gain" }, [&source] { return source; });

    EXPECT_FLOAT_EQ (editor->meterValue, 0.0f);

    // A fall covers a fifth of the gap to the source, not a fifth of the value. From 60 towards 0
    // that gives 48, then 38.4; from 50 towards 40 it gives 50 - 0.2 * 10 = 48. NaN counts as
    // zero, so 48 becomes 38.4. The rows run in sequence on one editor, so their order matters.
    const struct
    {
        float source;
        float expected;
    } ticks[] = {
        { 60.0f, 60.0f }, // instant rise
        { 0.0f, 48.0f },
        { 0.0f, 38.4f },
        { 0.0f, 30.72f },
        { -20.0f, 24.576f }, // below zero counts as zero
        { 50.0f, 50.0f },
        { 40.0f, 48.0f },
        { std::numeric_limits<float>::quiet_NaN(), 38.4f },
    };

    for (const auto& tick : ticks)
    {
        source = tick.source;
        editor->timerCallback();
        EXPECT_NEAR (editor->meterValue, tick.expected, 1.0e-4f) << "source " << tick.source;
    }

    // Twenty ticks after a drop, about 99 % of it is gone.
    source = 0.0f;
    editor->meterValue = 60.0f;
    for (int i = 0; i < 20; ++i)
        editor->timerCallback();
    // 0.8 to the power of 20 is about 0.0115, which leaves roughly 0.69 of the 60.
    EXPECT_LT (editor->meterValue, 0.7f);
}

TEST (EditorTimer, RepaintsOnlyTheMeterAndAStaleHeader)
{
    FixtureProcessor processor;
    float source = 10.0f;
    auto editor = makeEditor (processor, processor.apvts, { "gain", "mix", "tone", "flag", "mode" },
                              [&source] { return source; });
    // The meter's repaint area reaches 30 pixels to each side and 22 above and below the bar, cut
    // to the editor. These numbers and the header height of 48 have to match those the editor
    // uses.
    const auto meterArea = editor->meterBounds.expanded (30, 22).getIntersection (editor->getLocalBounds());
    const juce::Rectangle<int> header (0, 0, editor->getWidth(), 48);

    // Recording starts after the editor is built, so repaints requested during construction do not
    // count.
    auto& recorder = recordRepaints (*editor);

    // Nothing painted yet: the latency readout is stale.
    editor->timerCallback();
    EXPECT_FALSE (recorder.wholeComponent);
    EXPECT_EQ (recorder.areas, (std::vector<juce::Rectangle<int>> { header, meterArea }));

    // A paint stores the latency it shows; from then on only the meter, while
    // its level moves.
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    juce::Graphics g (image);
    // Painting into an image by hand replaces the window's paint cycle, which never runs here. The
    // test therefore decides exactly when the shown latency is brought up to date.
    editor->paint (g);
    EXPECT_EQ (editor->shownLatency, 0);

    recorder.clear();
    // The level has to differ on each tick, because a meter that holds still asks for no repaint
    // and the expected list would come up short.
    source = 20.0f;
    editor->timerCallback();
    source = 30.0f;
    editor->timerCallback();
    EXPECT_EQ (recorder.areas, (std::vector<juce::Rectangle<int>> { meterArea, meterArea }));

    // A new latency makes the header stale until the next paint.
    processor.setLatencySamples (64);
    recorder.clear();
    source = 40.0f;
    editor->timerCallback();
    source = 50.0f;
    editor->timerCallback();
    EXPECT_EQ (recorder.areas, (std::vector<juce::Rectangle<int>> { header, meterArea, header, meterArea }));

    editor->paint (g);
    EXPECT_EQ (editor->shownLatency, 64);
    recorder.clear();
    source = 60.0f;
    editor->timerCallback();
    EXPECT_EQ (recorder.areas, (std::vector<juce::Rectangle<int>> { meterArea }));
}

// The meter is repainted when its bar or a caption would change, and only then.
TEST (EditorTimer, TickRepaintsTheMeterOnlyWhenItsPictureChanges)
{
    FixtureProcessor processor;
    float source = 0.0f;
    // Captured by reference like the level, so a row can change the caption while the bar stays
    // where it is.
    juce::String caption ("quiet");
    auto editor = makeEditor (
        processor, processor.apvts, { "gain" }, [&source] { return source; },
        [&caption] { return caption; });
    const auto meterArea = editor->meterBounds.expanded (30, 22).getIntersection (editor->getLocalBounds());

    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    juce::Graphics g (image);
    editor->paint (g); // the latency readout is up to date
    auto& recorder = recordRepaints (*editor);

    // The state carries over from row to row. The level 30 falls to 24 in the "level falls" row
    // and to 19.2 in the last one, so that row repaints although its source is below zero.
    const struct
    {
        const char* what;
        float source;
        const char* caption;
        bool repaints;
    } ticks[] = {
        { "first tick: nothing requested yet", 0.0f, "quiet", true },
        { "idle", 0.0f, "quiet", false },
        { "still idle", 0.0f, "quiet", false },
        { "level rises", 30.0f, "quiet", true },
        { "level holds", 30.0f, "quiet", false },
        { "caption alone changes", 30.0f, "loud", true },
        { "level falls", 0.0f, "loud", true },
        { "below zero reads as zero: still falling", -5.0f, "loud", true },
    };

    for (const auto& tick : ticks)
    {
        // Cleared before the tick so that each row sees its own requests only; an idle row must
        // leave the list empty.
        recorder.clear();
        source = tick.source;
        caption = tick.caption;
        editor->timerCallback();
        EXPECT_EQ (recorder.areas, tick.repaints ? std::vector<juce::Rectangle<int>> { meterArea } : std::vector<juce::Rectangle<int>> {})
            << tick.what;
        EXPECT_FALSE (recorder.wholeComponent) << tick.what;
    }

    // Once the fall has settled on its last value, the ticks go quiet again.
    source = 0.0f;
    // A thousand falls scale the level by about 1e-97, far below the smallest float of about
    // 1e-45, so the value has stopped changing however the last steps round. The requests made on
    // the way are cleared before the one tick that counts.
    for (int i = 0; i < 1000; ++i)
        editor->timerCallback();
    recorder.clear();
    editor->timerCallback();
    EXPECT_TRUE (recorder.areas.empty());
}

TEST (EditorTimer, RunsEvery33Milliseconds)
{
    FixtureProcessor processor;
    auto editor = makeEditor (processor, { "gain" });
    EXPECT_TRUE (editor->isTimerRunning());
    // The meter falls by a share per tick, so this interval also sets its speed: the twenty ticks
    // that remove 99 % of a level take about 0.66 seconds.
    EXPECT_EQ (editor->getTimerInterval(), 33);
}

//==============================================================================
// Mouse

TEST (EditorMouse, ClickWakesADormantKnobWithoutTurningIt)
{
    FixtureProcessor processor;
    auto editor = makeEditor (processor, { "gain", "?mix" });
    auto& control = *editor->controls[1];
    auto& mix = processor.param ("mix");

    GestureLog log ({ &mix });
    // The sleeping knob lets clicks through, so the press goes to the editor, which finds the knob
    // by its bounds.
    pressAt (*editor, control.slider->getBounds().getCentre());

    EXPECT_FALSE (control.dormant);
    EXPECT_NEAR (control.slider->getAlpha(), 1.0f, 0.005f);
    EXPECT_NEAR (control.label.getAlpha(), 1.0f, 0.005f);
    // These start as false here, the reverse of the dormant test, so that the waking has to turn
    // both on.
    bool selfClicks = false, childClicks = false;
    control.slider->getInterceptsMouseClicks (selfClicks, childClicks);
    EXPECT_TRUE (selfClicks && childClicks);
    // The raw events are checked, not just the gestures: waking must not send the host even a lone
    // value or an empty begin and end.
    EXPECT_TRUE (log.events.empty());
}

TEST (EditorMouse, ClickOnAPoweredKnobSwitchesPowerOffAsOneGesture)
{
    FixtureProcessor processor;
    auto editor = makeEditor (processor, { "gain>power" });
    auto& control = *editor->controls[0];
    auto& power = processor.param ("power");
    auto& gain = processor.param ("gain");
    // The power is switched on before the log exists, so the log holds the click's own gesture and
    // nothing from the setup.
    setIndex (power, 1.0f);
    ASSERT_TRUE (control.button->getToggleState());

    // Gain is logged as well, to show that the click which frees the knob does not also turn it.
    GestureLog log ({ &power, &gain });
    pressAt (*editor, control.slider->getBounds().getTopLeft()); // left and top edges are inside

    EXPECT_FLOAT_EQ (power.getValue(), 0.0f);
    EXPECT_EQ (log.gestures(), (Strings { "begin power", "value power", "end power" }));
    EXPECT_FALSE (control.button->getToggleState());
    EXPECT_NEAR (control.slider->getAlpha(), 1.0f, 0.005f);
    EXPECT_EQ (control.button->getButtonText(), control.slider->getTextFromValue (control.slider->getValue()));
}

TEST (EditorMouse, DormantPoweredKnobWakesIntoItsPowerState)
{
    FixtureProcessor processor;
    // Set before the editor is built, so the button must read its first state from the parameter
    // instead of waiting for a change.
    setIndex (processor.param ("enable"), 1.0f);
    auto editor = makeEditor (processor, { "?gain>enable" });
    auto& control = *editor->controls[0];
    const auto centre = control.slider->getBounds().getCentre();

    EXPECT_NEAR (control.slider->getAlpha(), 0.38f, 0.005f); // dormant look wins while asleep
    EXPECT_EQ (control.button->getButtonText(), "ON");

    // One press does one thing. The first only ends the dormant state, taking alpha from 0.38 to
    // 0.35, and leaves the power on; the second press is the one that switches it off.
    pressAt (*editor, centre); // wakes: power is on, so the knob is greyed and deaf
    EXPECT_FALSE (control.dormant);
    EXPECT_NEAR (control.slider->getAlpha(), 0.35f, 0.005f);
    EXPECT_FLOAT_EQ (processor.param ("enable").getValue(), 1.0f);

    pressAt (*editor, centre); // switches the power off
    EXPECT_FLOAT_EQ (processor.param ("enable").getValue(), 0.0f);
    EXPECT_NEAR (control.slider->getAlpha(), 1.0f, 0.005f);
}

TEST (EditorMouse, ClicksElsewhereChangeNothing)
{
    FixtureProcessor processor;
    // With the power on and gain dormant, two knobs are waiting for a click, so a hit test that is
    // too generous would show up as a change.
    setIndex (processor.param ("power"), 1.0f);
    auto editor = makeEditor (processor, { "?gain", "mix>power", "mode", "tone" });
    GestureLog log ({ &processor.param ("gain"), &processor.param ("mix"), &processor.param ("power"),
                      &processor.param ("mode"), &processor.param ("tone") });

    const auto firstKnob = editor->controls[0]->slider->getBounds();
    const auto lastKnob = editor->controls[3]->slider->getBounds();
    // A juce::Rectangle holds its left and top edges but not its right and bottom ones: with x 10
    // and width 20 it covers 10 to 29, and getRight(), 30, lies outside. The last two points fall
    // on live controls, whose place the editor must ignore when it gets the press itself.
    const juce::Point<int> points[] = {
        { 5, 5 },                                          // left column
        { 400, 20 },                                       // header
        { lastKnob.getRight(), lastKnob.getCentreY() },    // right edge is outside the knob
        { firstKnob.getCentreX(), firstKnob.getBottom() }, // so is the bottom edge
        { editor->meterBounds.getCentreX(), editor->meterBounds.getCentreY() },
        editor->controls[2]->button->getBounds().getCentre(), // a live child's place
        editor->controls[3]->slider->getBounds().getCentre(), // a live knob
    };

    for (auto p : points)
        pressAt (*editor, p);

    EXPECT_TRUE (editor->controls[0]->dormant);
    EXPECT_FLOAT_EQ (processor.param ("power").getValue(), 1.0f);
    // The empty log covers all five parameters, so even a gesture that wrote back the same value
    // would be noticed.
    EXPECT_TRUE (log.events.empty());
}
} // namespace
