#include "KnobPanel.h"

#include <cmath>

namespace vx
{
// Meter ballistics and the latency watch. Only the meter (with its captions),
// when what it shows changed, and, while the latency readout is stale, the
// header strip are repainted.
void KnobPanel::timerCallback()
{
    if (onTimerTick)
        onTimerTick();

    if (processor.getLatencySamples() != shownLatency && getWidth() > 0 && getHeight() > 0)
        repaint (0, 0, getWidth(), juce::jmin (getHeight(), 48));

    // A source that is missing or yields no finite number reads as silence.
    const float source = meterSource ? meterSource() : 0.0f;
    const float target = std::isfinite (source) ? juce::jmax (0.0f, source) : 0.0f;

    if (target > meterValue)
        meterValue = target;
    else
        meterValue = 0.8f * meterValue + 0.2f * target;

    // The meter is redrawn only when its bar or a caption would change: a
    // window left open on silence costs no painting.
    auto picture = meterPicture();

    if (requestedMeter.has_value() && *requestedMeter == picture)
        return;

    requestedMeter = std::move (picture);
    const auto area = meterBounds.expanded (30, 22);
    repaint (area.withSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight())));
}

void KnobPanel::mouseMove (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor());
}

// Clicks reach the editor only where no child takes them: on a dormant knob
// (which the click wakes) or on a knob whose power is on (which the click
// switches off). Either click is consumed and does not turn the knob.
void KnobPanel::mouseDown (const juce::MouseEvent& e)
{
    const juce::Point<int> position (e.x, e.y);

    for (auto* c : controls)
    {
        if (c->slider == nullptr || ! c->slider->getBounds().contains (position))
            continue;

        if (c->dormant)
        {
            c->dormant = false;
            c->slider->setAlpha (1.0f);
            c->label.setAlpha (1.0f);
            c->slider->setInterceptsMouseClicks (true, true);

            // A knob with a power button takes the state its power parameter asks for.
            if (c->hasPower && c->slider->onValueChange)
                c->slider->onValueChange();

            return;
        }

        if (c->powerParam != nullptr && c->powerParam->getValue() > 0.5f && c->attachment != nullptr)
        {
            c->attachment->setValueAsCompleteGesture (c->powerParam->convertFrom0to1 (0.0f));
            return;
        }
    }
}

void KnobPanel::mouseDrag (const juce::MouseEvent&) {}

void KnobPanel::mouseUp (const juce::MouseEvent&) {}
} // namespace vx
