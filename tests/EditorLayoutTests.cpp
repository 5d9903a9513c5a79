// The layout grammar (which element each item yields, grid placement, column
// count, editor size) and the pixel geometry that resized() derives from it.

#include "EditorHarness.h"
#include "Processor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace editor_harness;

namespace
{
// "kind x,y height" plus " group" / " dormant" flags, e.g. "knob 104,0 122 group".
std::string describe (const vx::KnobPanel::Control& c)
{
    std::string kind;

    // The slider is tested before the button because a power knob owns both: "gain>enable" fills
    // slider and button, and a button test placed first would report it as a plain button. A
    // button without a parameter ID is a reset button, since its IDs belong to its action and not
    // to a binding.
    if (c.slider != nullptr && c.hasPower)
        kind = "power-knob";
    else if (c.slider != nullptr)
        kind = c.slider->getSliderStyle() == juce::Slider::LinearVertical ? "fader" : "knob";
    else if (c.combo != nullptr)
        kind = "combo";
    else if (c.button != nullptr)
        kind = c.paramId.isEmpty() ? "reset" : "button";
    else
        kind = "nothing";

    // Position and height are in grid coordinates, before resized() adds the grid's origin of
    // 190,48. A cell in the second column of the first row therefore reads "104,0".
    auto text = kind + " " + std::to_string (c.x) + "," + std::to_string (c.y) + " " + std::to_string (c.height);

    // The flags are appended in a fixed order, group before dormant, because the tables compare
    // whole strings.
    if (c.inGroup)
        text += " group";
    if (c.dormant)
        text += " dormant";

    return text;
}

// Keeps the order of editor.controls. Gaps, headings and the bypass item leave no entry there, so
// { "gain", "_", "mix" } gives two strings, and the second one starts at x 208.
std::vector<std::string> describeAll (const vx::KnobPanel& editor)
{
    std::vector<std::string> result;
    for (auto* c : editor.controls)
        result.push_back (describe (*c));
    return result;
}

// The y is relative to the grid's top, like the controls' positions. toStdString() yields UTF-8,
// which lets a title with a non-ASCII letter be compared with a byte literal.
std::vector<std::string> describeSections (const vx::KnobPanel& editor)
{
    std::vector<std::string> result;
    for (const auto& s : editor.sections)
        result.push_back (s.title.toStdString() + "@" + std::to_string (s.y));
    return result;
}

// One layout and everything it must produce. In the rows of the table, width is 260 + 104 per
// column (4 columns: 676). Height is 56 plus the rows, headings and gaps, plus 7 when a closed
// group exists, and at least 220. For example, a normal row (126), a gap (10), a heading (30) and
// another row (126) make 292, so the editor is 348 high.
struct GrammarCase
{
    // Becomes the suffix of the test's name, so it has to be unique and made of letters and
    // digits, as GoogleTest demands.
    const char* name;
    juce::StringArray layout;
    // The number of cells, gaps included, held between 1 and 4. It is not the longest row: with
    // headings after two knobs and before a third, the result is still 3.
    int columns;
    int width, height;
    std::vector<std::string> controls;
    std::vector<std::string> sections;
    // First and last index into the controls, both inclusive. A reset button may lie inside the
    // range without being a member: in { "[gain", "_", "*Reset:gain", "#Head", "mix]", "tone" }
    // the pair is 0,2 but control 1 carries no group flag.
    std::vector<std::pair<int, int>> groups;
    const char* bypassParam; // nullptr: no bypass button
};

// GoogleTest prints a parameter through this operator; without it a failing case would be shown as
// raw bytes.
std::ostream& operator<< (std::ostream& os, const GrammarCase& c) { return os << c.name; }

class Grammar : public ::testing::TestWithParam<GrammarCase>
{};

TEST_P (Grammar, ItemsBecomeElementsCellsAndSize)
{
    const auto& expected = GetParam();
    // Declared before the editor so that it is destroyed after it; the editor's controls are bound
    // to this processor's parameters.
    FixtureProcessor processor;
    auto editor = makeEditor (processor, expected.layout);

    EXPECT_EQ (editor->columns, expected.columns);
    EXPECT_EQ (editor->getWidth(), expected.width);
    EXPECT_EQ (editor->getHeight(), expected.height);
    EXPECT_EQ (describeAll (*editor), expected.controls);
    EXPECT_EQ (describeSections (*editor), expected.sections);
    EXPECT_EQ (editor->groups, expected.groups);

    // When a layout holds several valid bypass items, the last one wins, and a later item with an
    // unknown ID does not displace it. The row with "!mode", "!enable" must therefore react to
    // "enable".
    if (expected.bypassParam == nullptr)
    {
        EXPECT_EQ (editor->bypassButton, nullptr);
    }
    else
    {
        ASSERT_NE (editor->bypassButton, nullptr);
        // The button follows the parameter it is bound to.
        auto& bound = processor.param (expected.bypassParam);
        // Both directions are checked, so a button stuck in either state fails.
        setIndex (bound, 1.0f);
        EXPECT_TRUE (editor->bypassButton->getToggleState());
        setIndex (bound, 0.0f);
        EXPECT_FALSE (editor->bypassButton->getToggleState());
    }
}

// clang-format off
const GrammarCase grammarCases[] = {
    { "empty", {}, 1, 364, 220, {}, {}, {}, nullptr },

    { "gapCountsTowardsColumns", { "gain", "_", "mix" }, 3, 572, 220,
      { "knob 0,0 122", "knob 208,0 122" }, {}, {}, nullptr },

    { "fifthItemStartsSecondRow", { "!power", "gain", "mix", "tone", "flag", "=mode" }, 4, 676, 308,
      { "knob 0,0 122", "knob 104,0 122", "knob 208,0 122", "knob 312,0 122", "combo 0,126 122" }, {}, {}, "power" },

    { "tallCellMakesRowOf210", { "|gain", "mix", "tone", "flag", "mode" }, 4, 676, 392,
      { "fader 0,0 206", "knob 104,0 122", "knob 208,0 122", "knob 312,0 122", "button 0,210 122" }, {}, {}, nullptr },

    { "tallChoiceCellKeepsItsComponent", { "|mode", "mix" }, 2, 468, 266,
      { "button 0,0 206", "knob 104,0 122" }, {}, {}, nullptr },

    { "headingsCloseRowsAndGetGaps", { "#Filter", "gain", "mix", "#Amp", "tone" }, 3, 572, 378,
      { "knob 0,30 122", "knob 104,30 122", "knob 0,196 122" }, { "Filter@0", "Amp@166" }, {}, nullptr },

    { "headingAfterFullRowAddsOnlyItsGap", { "gain", "mix", "#Out" }, 2, 468, 222,
      { "knob 0,0 122", "knob 104,0 122" }, { "Out@136" }, {}, nullptr },

    { "firstHeadingBelowControlsGetsGap", { "gain", "#Next", "mix" }, 2, 468, 348,
      { "knob 0,0 122", "knob 0,166 122" }, { "Next@136" }, {}, nullptr },

    { "headingTitleDropsOneWholeCharacter", { "#" + juce::String::fromUTF8 ("\xc3\x9c" "ber") }, 1, 364, 220, {}, { "\xc3\x9c" "ber@0" }, {}, nullptr },

    { "groupAddsSevenToHeight", { "[gain", "mode", "enable]", "tone", "mix" }, 4, 676, 315,
      { "knob 0,0 122 group", "button 104,0 122 group", "button 208,0 122 group", "knob 312,0 122", "knob 0,126 122" },
      {}, { { 0, 2 } }, nullptr },

    { "unclosedGroupRunsToLastControl", { "[gain", "mode", "tone" }, 3, 572, 220,
      { "knob 0,0 122 group", "button 104,0 122 group", "knob 208,0 122 group" }, {}, { { 0, 2 } }, nullptr },

    { "closingBracketWithoutGroupChangesNothing", { "gain]", "mix" }, 2, 468, 220,
      { "knob 0,0 122", "knob 104,0 122" }, {}, {}, nullptr },

    { "openingBracketInsideGroupStartsNewPair", { "[gain", "mode", "[tone", "mix]", "flag" }, 4, 676, 315,
      { "knob 0,0 122 group", "button 104,0 122 group", "knob 208,0 122 group", "knob 312,0 122 group", "knob 0,126 122" },
      {}, { { 0, 1 }, { 2, 3 } }, nullptr },

    { "othersNeitherExtendNorJoinGroups", { "[gain", "_", "*Reset:gain", "#Head", "mix]", "tone" }, 4, 676, 355,
      { "knob 0,0 122 group", "reset 208,0 122", "knob 0,166 122 group", "knob 104,166 122" },
      { "Head@136" }, { { 0, 2 } }, nullptr },

    { "oneGroupOfOneThreeStateButton", { "[~tri]" }, 1, 364, 220, { "button 0,0 122 group" }, {}, { { 0, 0 } }, nullptr },

    { "markMeanings", { "=gain", "?gain", "gain>enable", "gain>", "=mode", "~mode", "?mode", "mode>enable" }, 4, 676, 308,
      { "knob 0,0 122", "knob 104,0 122 dormant", "power-knob 208,0 122", "knob 312,0 122",
        "combo 0,126 122", "button 104,126 122", "button 208,126 122", "button 312,126 122" }, {}, {}, nullptr },

    { "choiceCountDecides", { "tri", "~tri", "~abc", "~shape", "shape", "flag" }, 4, 676, 308,
      { "combo 0,0 122", "button 104,0 122", "button 208,0 122", "combo 312,0 122", "combo 0,126 122", "knob 104,126 122" },
      {}, {}, nullptr },

    { "laterBypassReplacesEarlier", { "!mode", "!enable" }, 1, 364, 220, {}, {}, {}, "enable" },

    // IDs that name no parameter: the item is left out entirely (a debug
    // build also stops at an assertion); an earlier good bypass stays.
    { "unknownIdsAreSkipped", { "!power", "nope", "gain", "!nada", "mix>nothing", "=~mode", "[*Reset:gain", "_]", "[", "]", "|", "" },
      1, 364, 220, { "knob 0,0 122" }, {}, {}, "power" },
};
// clang-format on

INSTANTIATE_TEST_SUITE_P (EditorLayout, Grammar, ::testing::ValuesIn (grammarCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// The text before the colon is the caption and the comma-separated rest names the parameters. The
// blanks around "gain" and "mix" are there on purpose: the reset finds its parameters only if they
// are trimmed.
TEST (EditorLayout, ResetItemCaptionAndTrimmedIds)
{
    FixtureProcessor processor;
    auto editor = makeEditor (processor, { "*Start over: gain , mix", "*Nothing" });

    ASSERT_EQ (editor->controls.size(), 2);
    EXPECT_EQ (editor->controls[0]->button->getButtonText(), "Start over");
    EXPECT_EQ (editor->controls[1]->button->getButtonText(), "Nothing");

    auto& gain = processor.param ("gain");
    auto& mix = processor.param ("mix");
    // Both values are moved away from what the click must restore (0.25 and 0); otherwise a reset
    // that did nothing would pass.
    setIndex (gain, 0.9f);
    setIndex (mix, -12.0f);

    editor->controls[0]->button->onClick();
    EXPECT_FLOAT_EQ (valueOf (gain), 0.25f);
    EXPECT_FLOAT_EQ (valueOf (mix), 0.0f);

    // Calling an empty std::function throws, so this line also shows that a handler is installed
    // when there is nothing to reset.
    editor->controls[1]->button->onClick(); // no IDs: nothing happens
}

//==============================================================================
// Geometry

struct Bounds
{
    const char* what;
    // Not owned: it points into the editor under test, which must outlive the table.
    juce::Component* component;
    juce::Rectangle<int> expected;
};

// Eight of the nine items take a cell, as the bypass button sits in the header. Cells start at x
// 190 + 104 * column. The first row starts at y 48 and the second at 48 + 126 = 174, and "|tone"
// stretches that second row to 210.
TEST (EditorGeometry, EveryControlKindInItsCell)
{
    FixtureProcessor processor;
    auto editor = makeEditor (processor, { "!power", "gain", "gain>enable", "~mode", "=shape", "|tone", "*Reset:gain", "[mode]", "mix" });
    ASSERT_EQ (editor->getWidth(), 676);
    ASSERT_EQ (editor->getHeight(), 399); // rows 126 + 210, group 7, margin 56
    ASSERT_EQ (editor->controls.size(), 8);

    auto& c = editor->controls;
    // A caption is 18 high and a knob fills the rest of its 122 px cell (18 + 104). The power knob
    // gives up 20 px of that to its button: 84 + 20. A fader takes 206 - 18 = 188. Buttons and
    // combos are inset by 6 px on each side, but a grouped toggle by 10, which leaves 84 of the
    // 104.
    const Bounds table[] = {
        { "bypass", editor->bypassButton.get(), { 500, 11, 98, 24 } },
        { "knob caption", &c[0]->label, { 190, 48, 104, 18 } },
        { "knob", c[0]->slider.get(), { 190, 66, 104, 104 } },
        { "power knob caption", &c[1]->label, { 294, 48, 104, 18 } },
        { "power knob", c[1]->slider.get(), { 294, 66, 104, 84 } },
        { "power button", c[1]->button.get(), { 308, 150, 76, 20 } },
        { "toggle caption", &c[2]->label, { 398, 82, 104, 18 } },
        { "toggle", c[2]->button.get(), { 404, 104, 92, 28 } },
        { "combo caption", &c[3]->label, { 502, 82, 104, 18 } },
        { "combo", c[3]->combo.get(), { 508, 105, 92, 26 } },
        { "fader caption", &c[4]->label, { 190, 174, 104, 18 } },
        { "fader", c[4]->slider.get(), { 190, 192, 104, 188 } },
        { "reset", c[5]->button.get(), { 300, 230, 92, 28 } },
        { "grouped toggle caption", &c[6]->label, { 398, 208, 104, 18 } },
        { "grouped toggle", c[6]->button.get(), { 408, 230, 84, 28 } },
        { "knob beside a tall cell", c[7]->slider.get(), { 502, 192, 104, 104 } },
    };

    for (const auto& row : table)
    {
        // A component of the wrong kind leaves its pointer null, so this has to stop the test
        // before the next line dereferences it.
        ASSERT_NE (row.component, nullptr) << row.what;
        EXPECT_EQ (row.component->getBounds(), row.expected) << row.what;
    }

    // 416 is four columns of 104, and 343 is the editor's height less the 56 px margin.
    EXPECT_EQ (editor->gridArea, juce::Rectangle<int> (190, 48, 416, 343));
    EXPECT_EQ (editor->meterBounds, juce::Rectangle<int> (630, 66, 22, 307));

    // The reset button's caption is never shown.
    EXPECT_EQ (c[5]->label.getParentComponent(), nullptr);

    // Laying out again at the same size moves nothing.
    std::vector<juce::Rectangle<int>> before;
    for (auto* child : editor->getChildren())
        before.push_back (child->getBounds());
    // Called directly because setSize() with an unchanged size would not trigger it. Bounds that
    // were derived from earlier bounds would drift here.
    editor->resized();
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ (editor->getChildren()[(int) i]->getBounds(), before[i]);
}

TEST (EditorGeometry, MeterBoundsFollowTheEditorSize)
{
    FixtureProcessor processor;
    auto editor = makeEditor (processor, { "gain" });

    // The strip for the meter starts 70 px from the right edge, but not left of x 190 or of the
    // editor's own width if that is smaller. The meter lies 24 px inside it. Width 364 gives 294 +
    // 24 = 318, width 220 gives 190 + 24 = 214, and width 150 gives 174. Sizes that would turn
    // negative become 0.
    const struct
    {
        int w, h;
        juce::Rectangle<int> meter;
    } table[] = {
        { 364, 220, { 318, 66, 22, 128 } },
        { 220, 100, { 214, 66, 0, 8 } }, // right-hand area only 30 wide
        { 150, 40, { 174, 58, 0, 0 } },  // smaller than the header and left column
        { 0, 0, { 24, 18, 0, 0 } },
    };

    for (const auto& row : table)
    {
        // The first row equals the size the editor already has, so it checks the layout made at
        // construction; the others force a new one.
        editor->setSize (row.w, row.h);
        EXPECT_EQ (editor->meterBounds, row.meter) << row.w << "x" << row.h;
        // The grid area is not clamped as the meter is: a height of 40 gives -16.
        EXPECT_EQ (editor->gridArea, juce::Rectangle<int> (190, 48, 104, row.h - 56)) << row.w << "x" << row.h;
    }
}

//==============================================================================
// The product's own layout, on the product's processor.

TEST (EditorLayout, ProductLayoutWorkedExample)
{
    DoublerProcessor processor;
    auto editor = makeEditor (processor, processor.apvts,
                              { "!bypass", "=voices", "detune", "timing", "width", "lowcut", "doubles", "dry", "out" });

    EXPECT_EQ (editor->columns, 4);
    EXPECT_EQ (editor->getWidth(), 676);
    EXPECT_EQ (editor->getHeight(), 308);
    EXPECT_TRUE (editor->sections.empty());
    EXPECT_TRUE (editor->groups.empty());
    ASSERT_EQ (editor->controls.size(), 8);

    // "=voices" asks for a combo although the parameter has two choices; "dry", also with two but
    // without the mark, becomes a toggle button.
    auto& voices = *editor->controls[0];
    ASSERT_NE (voices.combo, nullptr);
    ASSERT_EQ (voices.combo->getNumItems(), 2);
    EXPECT_EQ (voices.combo->getItemText (0), "2 Voices");
    EXPECT_EQ (voices.combo->getItemText (1), "4 Voices");
    // Item IDs are the choice index plus one, because JUCE keeps ID 0 for "nothing selected".
    EXPECT_EQ (voices.combo->getItemId (0), 1);
    EXPECT_EQ (voices.combo->getItemId (1), 2);
    EXPECT_EQ (voices.combo->getBounds(), juce::Rectangle<int> (196, 105, 92, 26));
    EXPECT_EQ (voices.label.getPosition(), juce::Point<int> (190, 82));

    const char* knobIds[] = { "detune", "timing", "width", "lowcut", "doubles", "dry", "out" };

    for (int i = 1; i < 8; ++i)
    {
        const auto& knob = *editor->controls[i];
        EXPECT_EQ (knob.paramId, knobIds[i - 1]);
        // Index 0 is the combo, so control 5 lands in column 1 of the second row: x 294, y 174.
        const int x = 190 + (i % 4) * 104;
        const int y = i < 4 ? 48 : 174;

        if (knob.paramId == "dry") // a two-choice parameter: a toggle button
        {
            ASSERT_NE (knob.button, nullptr);
            continue;
        }

        ASSERT_NE (knob.slider, nullptr) << knob.paramId;
        EXPECT_EQ (knob.slider->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (knob.label.getBounds(), juce::Rectangle<int> (x, y, 104, 18)) << knob.paramId;
        EXPECT_EQ (knob.slider->getBounds(), juce::Rectangle<int> (x, y + 18, 104, 104)) << knob.paramId;
    }

    ASSERT_NE (editor->bypassButton, nullptr);
    EXPECT_EQ (editor->bypassButton->getButtonText(), "BYPASS");
    EXPECT_EQ (editor->bypassButton->getBounds(), juce::Rectangle<int> (500, 11, 98, 24));
    EXPECT_EQ (editor->meterBounds, juce::Rectangle<int> (630, 66, 22, 216));

    EXPECT_FALSE (editor->bypassButton->getToggleState());
    setIndex (*processor.apvts.getParameter ("bypass"), 1.0f);
    EXPECT_TRUE (editor->bypassButton->getToggleState());
}
} // namespace
