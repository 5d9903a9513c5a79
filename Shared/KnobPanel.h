#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "Look.h"
#include "ScreenSizeLayer.h"
#include "Theme.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vx
{
// A plug-in editor that builds its whole control surface from a list of short
// layout strings, one per item:
//   "#Title"             section heading
//   "!id"                header bypass button
//   "_"                  empty cell
//   "*Caption:id1,id2"   button that resets the listed parameters to their defaults
//   "[" mark id ">" power "]"
//                        parameter control; "[" / "]" open / close a framed group,
//                        mark is one of "=" (combo box), "~" (inverted toggle or
//                        three-state button), "|" (tall fader cell), "?" (dormant
//                        knob), and ">power" adds a power button bound to "power".
// Controls sit on a grid of 104 x 122 cells whose origin is (190, 48); the
// left column holds the logo and title, the right edge the output meter.
//
// The members are public: owners recolour controls found by paramId and pick
// the meter direction after construction.
class KnobPanel : public juce::AudioProcessorEditor,
                  public juce::Timer
{
public:
    // One grid cell's element.
    struct Control
    {
        int x = 0, y = 0;     // cell position in grid units, relative to gridArea
        int height = 122;     // 206 for a tall "|" cell
        juce::String paramId; // empty for reset buttons
        bool dormant = false; // "?" knob not yet woken by a click
        bool inGroup = false;
        juce::RangedAudioParameter* powerParam = nullptr;
        juce::Label label;
        std::unique_ptr<juce::Slider> slider;
        std::unique_ptr<juce::ComboBox> combo;
        std::unique_ptr<juce::TextButton> button;
        std::unique_ptr<juce::ParameterAttachment> attachment;
        bool hasPower = false; // slider and power button share the cell
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> comboAttachment;
    };

    struct Section
    {
        juce::String title;
        int y = 0; // top of the heading band, grid units
    };

    // The two trailing integers are accepted for source compatibility with
    // other editors of the family and are not used.
    KnobPanel (juce::AudioProcessor& processor,
               juce::AudioProcessorValueTreeState& apvts,
               juce::StringArray layout,
               juce::String title,
               juce::String outLabel,
               std::function<float()> meterSource,
               float meterRange,
               std::function<juce::String()> meterText,
               int = 0,
               int = 0);

    ~KnobPanel() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Called at the start of every timer tick (30 a second): an owner's own
    // animated parts repaint then, in the same pass of the window as the meter.
    std::function<void()> onTimerTick;

    // Installs the cached neon backdrop painter (drawn behind everything).
    void setNeonBackdrop (bool);

    // Declaration order matters: members die in reverse, so attachments go
    // before the components they drive and every component before look.
    std::function<void (juce::Graphics&, juce::Rectangle<int>)> backdropPainter;
    juce::Image backdropCache;            // the backdrop at double resolution
    ScreenSizeLayer backdropAtScreenSize; // drawn over kBg at one pixel per pixel
    Look look;
    juce::AudioProcessorValueTreeState& apvts;
    juce::OwnedArray<Control> controls;
    std::unique_ptr<juce::TextButton> bypassButton;
    std::unique_ptr<juce::ParameterAttachment> bypassAttachment;
    juce::Rectangle<int> gridArea;
    juce::Image logo;
    int shownLatency = -1;
    juce::String title;
    juce::String outLabel;
    std::function<float()> meterSource;
    std::function<juce::String()> meterText;
    float meterRange = 60.0f;
    float meterValue = 0.0f;
    juce::Rectangle<int> meterBounds;
    bool meterFromBottom = false;
    int columns = 1;
    std::vector<Section> sections;
    std::vector<std::pair<int, int>> groups;

private:
    // What the meter shows: the bar's lit fraction and direction and the
    // captions above and below it. Equal pictures paint identical pixels.
    struct MeterPicture
    {
        float fraction = 0.0f;
        bool fromBottom = false;
        juce::String valueText;
        juce::String labelText;

        bool operator== (const MeterPicture& other) const
        {
            return fraction == other.fraction && fromBottom == other.fromBottom
                && valueText == other.valueText && labelText == other.labelText;
        }
    };

    MeterPicture meterPicture() const;

    // The meter picture the timer last asked to be drawn; a tick that would
    // draw the same picture again requests no repaint.
    std::optional<MeterPicture> requestedMeter;

    int buildLayout (const juce::StringArray& layout); // returns the grid height
    void addBypassButton (juce::RangedAudioParameter& parameter);
    void buildParameterControl (Control& control, juce::RangedAudioParameter& parameter,
                                juce::juce_wchar mark, juce::RangedAudioParameter* power);
    void buildChoiceButton (Control& control, juce::AudioParameterChoice& parameter, bool inverted);
    void buildPowerButton (Control& control, juce::RangedAudioParameter& power);
    void buildResetButton (Control& control, const juce::String& caption, const juce::StringArray& ids);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobPanel)
};
} // namespace vx
