#pragma once

#include "KnobPanel.h"
#include "FixtureProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Helpers for driving a vx::KnobPanel headless: building one over a processor,
// clicking it, watching its repaints, rendering it and counting the gestures
// its controls send.
namespace editor_harness
{
// Sets or removes an environment variable for the lifetime of the object.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameToUse, std::optional<std::string> value) : name (nameToUse)
    {
        if (const char* old = std::getenv (name))
            previous = old;

        apply (value);
    }

    ~ScopedEnvironment() { apply (previous); }

private:
    void apply (const std::optional<std::string>& value)
    {
        if (value.has_value())
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    const char* name;
    std::optional<std::string> previous;
};

inline std::unique_ptr<vx::KnobPanel> makeEditor (
    juce::AudioProcessor& processor,
    juce::AudioProcessorValueTreeState& apvts,
    const juce::StringArray& layout,
    std::function<float()> meterSource = [] { return 0.0f; },
    std::function<juce::String()> meterText = {})
{
    return std::make_unique<vx::KnobPanel> (processor, apvts, layout, "Fixture", "Out",
                                            std::move (meterSource), 60.0f, std::move (meterText), 0, 0);
}

inline std::unique_ptr<vx::KnobPanel> makeEditor (FixtureProcessor& processor, const juce::StringArray& layout)
{
    return makeEditor (processor, processor.apvts, layout);
}

// A left-button press on the editor itself at an editor position.
inline void pressAt (vx::KnobPanel& editor, juce::Point<int> position)
{
    const auto now = juce::Time::getCurrentTime();
    const auto where = position.toFloat();
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), where,
                                  juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                  juce::MouseInputSource::defaultPressure,
                                  juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                  juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                                  &editor, &editor, now, where, now, 1, false);
    editor.mouseDown (event);
}

// Installed as a component's cached image, it notes every area the component
// asks to repaint (and swallows the request).
class RepaintRecorder final : public juce::CachedComponentImage
{
public:
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        wholeComponent = true;
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}

    void clear()
    {
        areas.clear();
        wholeComponent = false;
    }

    std::vector<juce::Rectangle<int>> areas;
    bool wholeComponent = false;
};

inline RepaintRecorder& recordRepaints (juce::Component& component)
{
    auto* recorder = new RepaintRecorder();
    component.setVisible (true);
    component.setCachedComponentImage (recorder); // the component owns it
    recorder->clear();                            // installing it asked for a full repaint
    return *recorder;
}

// The whole component with its children, as the screen would show it.
inline juce::Image render (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

// Records the gestures and values a parameter receives, in order.
class GestureLog final : public juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureLog (std::vector<juce::RangedAudioParameter*> watched) : parameters (std::move (watched))
    {
        for (auto* p : parameters)
            p->addListener (this);
    }

    ~GestureLog() override
    {
        for (auto* p : parameters)
            p->removeListener (this);
    }

    void parameterValueChanged (int index, float) override { events.push_back ("value " + nameOf (index)); }

    void parameterGestureChanged (int index, bool starting) override
    {
        events.push_back ((starting ? "begin " : "end ") + nameOf (index));
    }

    // The log without repeated value entries inside one gesture.
    std::vector<std::string> gestures() const
    {
        std::vector<std::string> result;
        for (const auto& e : events)
            if (result.empty() || result.back() != e)
                result.push_back (e);
        return result;
    }

    std::vector<std::string> events;

private:
    std::string nameOf (int index) const
    {
        for (auto* p : parameters)
            if (p->getParameterIndex() == index)
                return p->getParameterID().toStdString();
        return "?";
    }

    std::vector<juce::RangedAudioParameter*> parameters;
};

inline void setIndex (juce::RangedAudioParameter& parameter, float denormalised)
{
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (denormalised));
}

inline float valueOf (juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

inline const vx::KnobPanel::Control* findControl (const vx::KnobPanel& editor, const juce::String& paramId)
{
    for (auto* c : editor.controls)
        if (c->paramId == paramId)
            return c;
    return nullptr;
}
} // namespace editor_harness
