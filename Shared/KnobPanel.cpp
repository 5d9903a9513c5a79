/*
 * Turns a list of layout strings into a working control surface. The constructor has buildLayout
 * parse the strings, drop items that name unknown parameters and walk the rest with a column and
 * row cursor, then sizes the window from the result. That walk fills controls, sections and
 * groups, which layout and painting read later. Buttons are tied to parameters by a
 * ParameterAttachment: its callback only refreshes the button, and a click only writes the
 * parameter, so the display follows the parameter whoever changed it. A component must exist
 * before the attachment that drives it.
 */
#include "KnobPanel.h"

#include "BinaryData.h"

#include <array>
#include <cstdlib>

namespace vx
{
namespace
{
// A row is 4 px higher than its cell (126 for 122, 210 for 206), which leaves the gap between
// rows. Layout and painting write the cell width out as 104, so a change here has to be made there
// too.
constexpr int kCellWidth = 104;
constexpr int kCellHeight = 122;
constexpr int kTallCellHeight = 206;
constexpr int kRowHeight = 126;
constexpr int kTallRowHeight = 210;
constexpr int kMaxColumns = 4;

const juce::Colour kThirdStateColour { 0xffff9f43u };
const juce::Colour kFaderBackground { 0xff3a3f4du };
const juce::Colour kPowerOffColour { 0xff3a4050u };

// Gaps, resets and controls each take one grid cell; sections and the bypass button take none.
enum class ItemKind
{
    section,
    bypass,
    gap,
    reset,
    control
};

// One layout string, taken apart.
struct LayoutItem
{
    // parseItem sets a kind only for the special prefixes, so this default is what makes a plain
    // ID a control.
    ItemKind kind = ItemKind::control;
    juce::String text;          // section title, bypass parameter ID or reset caption
    juce::StringArray resetIds; // untrimmed, as written
    bool opensGroup = false;
    bool closesGroup = false;
    juce::juce_wchar mark = 0; // one of = ~ | ? or 0
    juce::String paramId;
    juce::String powerId; // empty when there is no power parameter
};

// The first character picks the kind, and what matches no prefix is read as a control.
// "[|gain>gainOn]" gives opensGroup, closesGroup, mark '|', paramId "gain" and powerId "gainOn".
LayoutItem parseItem (const juce::String& raw)
{
    LayoutItem item;

    if (raw.startsWith ("#"))
    {
        item.kind = ItemKind::section;
        item.text = raw.substring (1);
        return item;
    }

    if (raw.startsWith ("!"))
    {
        item.kind = ItemKind::bypass;
        item.text = raw.substring (1);
        return item;
    }

    // Only a lone underscore is a gap, so an ID that merely starts with one is still a control.
    if (raw == "_")
    {
        item.kind = ItemKind::gap;
        return item;
    }

    if (raw.startsWith ("*"))
    {
        item.kind = ItemKind::reset;
        const auto rest = raw.substring (1);
        item.text = rest.upToFirstOccurrenceOf (":", false, false);

        // "*Reset:a, b" yields the tokens "a" and " b"; the space goes when the button is clicked.
        // Without a colon the list stays empty.
        if (rest.containsChar (':'))
            item.resetIds.addTokens (rest.fromFirstOccurrenceOf (":", false, false), ",", {});

        return item;
    }

    auto text = raw;

    // Brackets come off before the mark and the ">" are looked for: the mark must then be the
    // first character, and a closing bracket left on would become part of the last ID.
    if (text.startsWith ("["))
    {
        item.opensGroup = true;
        text = text.substring (1);
    }

    if (text.endsWith ("]"))
    {
        item.closesGroup = true;
        text = text.dropLastCharacters (1);
    }

    // One mark at most is taken; a second one would stay in the parameter ID.
    if (text.isNotEmpty() && juce::String ("=~|?").containsChar (text[0]))
    {
        item.mark = text[0];
        text = text.substring (1);
    }

    // Without a ">" the first call returns the whole text and the second an empty string, which
    // means no power button.
    item.paramId = text.upToFirstOccurrenceOf (">", false, false);
    item.powerId = text.fromFirstOccurrenceOf (">", false, false);
    return item;
}

// An ID that names no parameter is a typo in the layout: it is reported in
// debug builds and its item is left out, so a release build still opens.
bool namesParameters (const LayoutItem& item, juce::AudioProcessorValueTreeState& apvts)
{
    const auto exists = [&apvts] (const juce::String& id) { return apvts.getParameter (id) != nullptr; };

    switch (item.kind)
    {
        case ItemKind::bypass:
            return exists (item.text);

        case ItemKind::control:
        {
            auto* parameter = apvts.getParameter (item.paramId);

            if (parameter == nullptr)
                return false;

            // The power parameter is only read for knobs; choice controls ignore it.
            const bool usesPower = item.powerId.isNotEmpty()
                && dynamic_cast<juce::AudioParameterChoice*> (parameter) == nullptr;
            // An unknown power ID rejects the whole knob, not just its power button.
            return ! usesPower || exists (item.powerId);
        }

        // Reset IDs are not checked here; the click handler skips those it cannot find.
        case ItemKind::section:
        case ItemKind::gap:
        case ItemKind::reset:
            break;
    }

    return true;
}
} // namespace

//==============================================================================
KnobPanel::KnobPanel (juce::AudioProcessor& processorToEdit,
                      juce::AudioProcessorValueTreeState& parameterTree,
                      juce::StringArray layout,
                      juce::String titleText,
                      juce::String outLabelText,
                      std::function<float()> meterSourceFunction,
                      float meterFullScale,
                      std::function<juce::String()> meterTextFunction,
                      int,
                      int)
    : juce::AudioProcessorEditor (processorToEdit),
      apvts (parameterTree),
      title (std::move (titleText)),
      outLabel (std::move (outLabelText)),
      meterSource (std::move (meterSourceFunction)),
      meterText (std::move (meterTextFunction)),
      meterRange (meterFullScale)
{
    // Set before the children are built, so that they pick up this look from their parent.
    setLookAndFeel (&look);
    setOpaque (true); // paint fills the whole editor first

    logo = juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);

    // Has to come before setSize, which calls resized() at once and needs columns and controls
    // filled in. Four columns make the window 4 * 104 + 260 = 676 px wide.
    const int gridHeight = buildLayout (layout);

    // Read once: the backdrop is decided when the editor opens.
    if (std::getenv ("VX_NEON") != nullptr)
    {
        setNeonBackdrop (false);
        repaint();
    }

    // Group frames reach 7 px below the grid.
    setSize (columns * kCellWidth + 260, juce::jmax (220, gridHeight + (groups.empty() ? 0 : 7) + 56));
    // About 30 ticks a second. The meter falls by a fixed share per tick, so a longer interval
    // also slows its fall.
    startTimer (33);
}

KnobPanel::~KnobPanel()
{
    // The editor must let go of look before that member is destroyed, since the base class
    // outlives it.
    setLookAndFeel (nullptr);
}

//==============================================================================
int KnobPanel::buildLayout (const juce::StringArray& layout)
{
    // All strings are parsed before any cell is placed, because the column count depends on how
    // many cells there will be.
    std::vector<LayoutItem> items;
    items.reserve ((size_t) layout.size());

    for (const auto& raw : layout)
    {
        auto item = parseItem (raw);

        // A dropped item takes its mark and brackets with it and leaves no hole in the grid.
        if (! namesParameters (item, apvts))
        {
            jassertfalse; // a layout item names a parameter the tree does not have
            continue;
        }

        items.push_back (std::move (item));
    }

    int gridItems = 0;

    for (const auto& item : items)
        if (item.kind != ItemKind::section && item.kind != ItemKind::bypass)
            ++gridItems;

    // Two cells give two columns and six give four. The lower limit of 1 matters for an empty
    // layout: advanceColumn tests for equality and would never wrap at 0.
    columns = juce::jlimit (1, kMaxColumns, gridItems);

    int column = 0;
    int rowTop = 0;
    // Height of the row being filled; a tall cell anywhere in the row raises it for the whole row.
    int rowHeight = kRowHeight;
    bool groupOpen = false;

    const auto advanceColumn = [&] {
        if (++column == columns)
        {
            column = 0;
            // The finished row's height is added before it is reset, so the row after a tall one
            // starts 210 px lower and is itself normal again.
            rowTop += rowHeight;
            rowHeight = kRowHeight;
        }
    };

    const auto newControl = [&]() -> Control& {
        // Each Control lives on the heap and keeps its address while the array grows. The power
        // button's callbacks hold a reference to it and depend on that.
        auto* control = controls.add (std::make_unique<Control>());
        control->x = column * kCellWidth;
        control->y = rowTop;
        control->height = kCellHeight;
        return *control;
    };

    for (const auto& item : items)
    {
        switch (item.kind)
        {
            case ItemKind::bypass:
                addBypassButton (*apvts.getParameter (item.text));
                break;

            case ItemKind::section:
                // A heading starts on a fresh row, so a part-filled row is closed first. After a
                // full row the cursor has already wrapped and nothing is added.
                if (column > 0)
                {
                    rowTop += rowHeight;
                    rowHeight = kRowHeight;
                }

                column = 0;

                // Each heading but one at the very top gets 10 px of space above. With one normal
                // row between them, the first heading sits at 0, its controls at 30, the second
                // heading at 166 and its controls at 196.
                if (! (sections.empty() && rowTop == 0))
                    rowTop += 10;

                sections.push_back ({ item.text, rowTop });
                rowTop += 30;
                break;

            case ItemKind::gap:
                advanceColumn();
                break;

            case ItemKind::reset:
                buildResetButton (newControl(), item.text, item.resetIds);
                advanceColumn();
                break;

            case ItemKind::control:
            {
                // Taken before newControl() appends, so it is the index the new control will have.
                // Groups store these indexes, not grid positions.
                const int index = controls.size();
                auto& control = newControl();

                if (item.mark == '|')
                {
                    control.height = kTallCellHeight;
                    rowHeight = kTallRowHeight;
                }

                if (item.opensGroup)
                {
                    // The range starts as a single control and grows with each later one until
                    // "]". Gaps and reset buttons do not extend it themselves, though a later
                    // control can carry it past them.
                    groups.emplace_back (index, index);
                    groupOpen = true;
                }
                else if (groupOpen)
                {
                    groups.back().second = index;
                }

                // Stored before "]" is handled, so the closing control still counts as inside the
                // group.
                control.inGroup = groupOpen;

                if (item.closesGroup)
                    groupOpen = false;

                // Null is possible for a choice parameter, whose power ID is not checked;
                // buildParameterControl returns before using it there.
                auto* power = item.powerId.isNotEmpty() ? apvts.getParameter (item.powerId) : nullptr;
                // Must be set before the control is built, because the slider and combo
                // attachments look the parameter up by this ID.
                control.paramId = item.paramId;
                buildParameterControl (control, *apvts.getParameter (item.paramId), item.mark, power);
                advanceColumn();
                break;
            }
        }
    }

    // A last row that is not full has not been added by advanceColumn yet.
    if (column > 0)
        rowTop += rowHeight;

    return rowTop;
}

//==============================================================================
void KnobPanel::addBypassButton (juce::RangedAudioParameter& parameter)
{
    // A later "!" item replaces an earlier button: detach before deleting.
    bypassAttachment.reset();
    bypassButton = std::make_unique<juce::TextButton> ("BYPASS");

    auto* button = bypassButton.get();
    button->getProperties().set ("vxFlat", true);
    button->getProperties().set ("vxPower", true);
    button->setColour (juce::TextButton::buttonOnColourId, kBlue);
    button->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    addAndMakeVisible (button);

    // The callback receives the value in the parameter's own range. Without dontSendNotification
    // the toggle change would run onClick and write the parameter back.
    bypassAttachment = std::make_unique<juce::ParameterAttachment> (
        parameter,
        [button] (float value) { button->setToggleState (value > 0.5f, juce::dontSendNotification); },
        nullptr);

    auto* attachment = bypassAttachment.get();
    // getValue() is normalised, while the attachment expects the parameter's own range, so the
    // flipped 0 or 1 is converted first.
    button->onClick = [attachment, &parameter] {
        attachment->setValueAsCompleteGesture (parameter.convertFrom0to1 (parameter.getValue() > 0.5f ? 0.0f : 1.0f));
    };

    // The attachment does not call back when it is made; without this the button would ignore the
    // current value until the next change.
    attachment->sendInitialUpdate();
}

void KnobPanel::buildParameterControl (Control& control, juce::RangedAudioParameter& parameter,
                                       juce::juce_wchar mark, juce::RangedAudioParameter* power)
{
    control.label.setText (parameter.getName (64), juce::dontSendNotification);
    control.label.setJustificationType (juce::Justification::centred);
    control.label.setFont (juce::FontOptions (13.0f));
    addAndMakeVisible (control.label);

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
    {
        const int numChoices = choice->choices.size();
        const bool threeState = numChoices == 3 && mark == '~';

        // Two choices give a button and three give one only with '~'. Three without a mark, or
        // five with any mark, give a combo box.
        if (mark == '=' || (numChoices != 2 && ! threeState))
        {
            control.combo = std::make_unique<juce::ComboBox>();
            // Item IDs start at 1 because a ComboBox uses 0 for "nothing selected". The list must
            // be filled before the attachment selects the current entry.
            control.combo->addItemList (choice->getAllValueStrings(), 1);
            addAndMakeVisible (*control.combo);
            control.comboAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
                apvts, control.paramId, *control.combo);
        }
        else
        {
            buildChoiceButton (control, *choice, mark == '~');
        }

        return;
    }

    const bool tall = mark == '|';
    control.slider = std::make_unique<juce::Slider> (tall ? juce::Slider::LinearVertical
                                                          : juce::Slider::RotaryHorizontalVerticalDrag,
                                                     juce::Slider::TextBoxBelow);
    auto& slider = *control.slider;

    if (tall)
    {
        slider.setColour (juce::Slider::trackColourId, kCyan);
        slider.setColour (juce::Slider::backgroundColourId, kFaderBackground);
        slider.setColour (juce::Slider::thumbColourId, kCream);
    }

    // A knob with a power button has no value box, as that button shows the value instead.
    slider.setTextBoxStyle (power != nullptr ? juce::Slider::NoTextBox : juce::Slider::TextBoxBelow, false, 76, 18);
    addAndMakeVisible (slider);

    // The slider made its value box while it still had the default look;
    // rebuild it under ours so the box takes the theme's text and outline.
    slider.sendLookAndFeelChange();

    // The attachment gives the slider its range, value and text conversion, so it must exist
    // before buildPowerButton reads the slider's text.
    control.sliderAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        apvts, control.paramId, slider);

    if (mark == '?')
    {
        // Set before buildPowerButton, whose first update must already see it. With clicks turned
        // off the mouse press reaches the editor, whose mouseDown wakes the knob; until then it
        // still follows its parameter.
        control.dormant = true;
        slider.setAlpha (0.38f);
        control.label.setAlpha (0.55f);
        slider.setInterceptsMouseClicks (false, false);
    }

    if (power != nullptr)
        buildPowerButton (control, *power);
}

void KnobPanel::buildChoiceButton (Control& control, juce::AudioParameterChoice& parameter, bool inverted)
{
    control.button = std::make_unique<juce::TextButton>();
    auto* button = control.button.get();
    addAndMakeVisible (button);

    const auto choices = parameter.choices;
    juce::RangedAudioParameter& ranged = parameter; // getValue() is only public through the base

    if (choices.size() == 2)
    {
        control.attachment = std::make_unique<juce::ParameterAttachment> (
            parameter,
            [button, choices, inverted] (float value) {
                const int index = value > 0.5f ? 1 : 0;
                button->setButtonText (choices[index]);
                // Normally choice 1 lights the button; inverted, choice 0 does.
                button->setToggleState ((index == 1) != inverted, juce::dontSendNotification);
            },
            nullptr);

        auto* attachment = control.attachment.get();
        // With two choices the index and the normalised value are both 0 or 1, so no conversion is
        // needed.
        button->onClick = [attachment, &ranged] {
            attachment->setValueAsCompleteGesture (ranged.getValue() > 0.5f ? 0.0f : 1.0f);
        };
    }
    else
    {
        // Three states. With an "Off" choice a click goes 0 -> 2 -> 1 -> 0,
        // otherwise 0 -> 1 -> 2 -> 0.
        const bool hasOff = choices.contains ("Off");

        control.attachment = std::make_unique<juce::ParameterAttachment> (
            parameter,
            [button, choices, hasOff] (float value) {
                const int index = juce::jlimit (0, 2, juce::roundToInt (value));
                // Only the third state of a set with "Off" gets its own colour. A set without
                // "Off" is lit in all three states and told apart by its text.
                button->setColour (juce::TextButton::buttonOnColourId,
                                   index == 2 && hasOff ? kThirdStateColour : kCyan);
                button->setButtonText (choices[index]);
                button->setToggleState (choices[index] != "Off", juce::dontSendNotification);
                button->repaint();
            },
            nullptr);

        auto* attachment = control.attachment.get();
        button->onClick = [attachment, &ranged, hasOff] {
            static constexpr std::array<int, 3> nextOff { 2, 0, 1 };
            static constexpr std::array<int, 3> nextSeq { 1, 2, 0 };

            // The middle of three choices is stored as 0.5 and converts to index 1; from there the
            // tables give 0 with "Off" and 2 without.
            const int index = juce::jlimit (0, 2, juce::roundToInt (ranged.convertFrom0to1 (ranged.getValue())));
            const int next = hasOff ? nextOff[(size_t) index] : nextSeq[(size_t) index];
            attachment->setValueAsCompleteGesture ((float) next);
        };
    }

    control.attachment->sendInitialUpdate();
}

void KnobPanel::buildPowerButton (Control& control, juce::RangedAudioParameter& power)
{
    control.button = std::make_unique<juce::TextButton>();
    auto* button = control.button.get();
    button->setColour (juce::TextButton::buttonOnColourId, kBlue);
    button->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    // Makes resized() stack the slider above the button instead of centring the button in the
    // cell.
    control.hasPower = true;
    addAndMakeVisible (button);

    juce::String powerText ("BYPASS");

    // The lit button shows the second choice's name in capitals, or "BYPASS" if the parameter is
    // not a choice with at least two entries.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&power); choice != nullptr && choice->choices.size() > 1)
        powerText = choice->choices[1].toUpperCase();

    if (powerText == "OFF")
    {
        button->setColour (juce::TextButton::buttonOnColourId, kPowerOffColour);
        button->setColour (juce::TextButton::textColourOnId, kCream.withAlpha ((juce::uint8) 0xcc));
    }

    control.powerParam = &power;

    // While the power parameter is on the knob is greyed and lets clicks
    // through to the editor, whose mouseDown switches the power off again.
    // A dormant knob keeps its dormant look until it is woken.
    auto update = [&control, &power, powerText] {
        auto& slider = *control.slider;
        const bool on = power.getValue() > 0.5f;

        // While the power parameter is off, the button serves as the knob's value display.
        if (on)
            control.button->setButtonText (powerText);
        else
            control.button->setButtonText (slider.getTextFromValue (slider.getValue()));

        control.button->setToggleState (on, juce::dontSendNotification);

        // The button's text and state stay current on a dormant knob; only the slider's look and
        // mouse handling wait for the wake-up click, which runs this update again.
        if (control.dormant)
            return;

        slider.setInterceptsMouseClicks (! on, ! on);
        slider.setAlpha (on ? 0.35f : 1.0f);
    };

    // This attachment is bound to the power parameter, not the knob's own, and mouseDown writes
    // through it. The callback ignores its argument and rereads the parameter, so the same update
    // can serve the slider too.
    control.attachment = std::make_unique<juce::ParameterAttachment> (
        power, [update] (float) { update(); }, nullptr);

    auto* attachment = control.attachment.get();
    button->onClick = [attachment, &power] {
        attachment->setValueAsCompleteGesture (power.convertFrom0to1 (power.getValue() > 0.5f ? 0.0f : 1.0f));
    };

    // Keeps the value on the button in step with the slider. The direct call after it stands in
    // for the attachment's initial update.
    control.slider->onValueChange = update;
    update();
}

void KnobPanel::buildResetButton (Control& control, const juce::String& caption, const juce::StringArray& ids)
{
    control.button = std::make_unique<juce::TextButton> (caption);
    addAndMakeVisible (*control.button);

    // The handler captures the tree by reference and its own copy of the IDs, as the layout item
    // is gone by the time of a click.
    auto& tree = apvts;
    control.button->onClick = [&tree, ids] {
        for (const auto& id : ids)
        {
            if (auto* parameter = tree.getParameter (id.trim()))
            {
                // Each parameter gets its own gesture, so a host sees separate complete edits.
                // Default and new value are both normalised and need no conversion.
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (parameter->getDefaultValue());
                parameter->endChangeGesture();
            }
        }
    };
}
} // namespace vx
