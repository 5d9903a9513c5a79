#pragma once

#include "KnobPanel.h"
#include "Processor.h"
#include "TextRecordingRenderer.h"
#include "Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

// The window DoublerProcessor::createEditor() hands to a host, with handles on
// the parts inside it: the product editor below the size bar, and in it the
// knob panel and the doubler screen.
class ProductWindow
{
public:
    explicit ProductWindow (DoublerProcessor& processor) : window (processor.createEditor()) {}

    juce::AudioProcessorEditor& outer() const { return *window; }

    juce::AudioProcessorEditor& productEditor() const
    {
        for (auto* child : window->getChildren())
            if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (child))
                return *editor;
        throw std::logic_error ("the window holds no product editor");
    }

    vx::KnobPanel& knobPanel() const
    {
        for (auto* child : productEditor().getChildren())
            if (auto* editor = dynamic_cast<vx::KnobPanel*> (child))
                return *editor;
        throw std::logic_error ("the product editor holds no knob panel");
    }

    juce::Component& screen() const
    {
        for (auto* child : productEditor().getChildren())
            if (dynamic_cast<vx::KnobPanel*> (child) == nullptr)
                return *child;
        throw std::logic_error ("the product editor holds no screen");
    }

private:
    std::unique_ptr<juce::AudioProcessorEditor> window;
};

// One painted frame of a component, over the window background, with the
// texts it drew.
struct PaintedFrame
{
    juce::Image image;
    std::vector<TextRecordingRenderer::Run> texts;
};

inline PaintedFrame paintFrame (juce::Component& component)
{
    PaintedFrame frame { juce::Image (juce::Image::ARGB, std::max (1, component.getWidth()),
                                      std::max (1, component.getHeight()), true, juce::SoftwareImageType()),
                         {} };
    TextRecordingRenderer renderer (frame.image);
    {
        juce::Graphics g (renderer);
        g.fillAll (vx::kBg);
        component.paintEntireComponent (g, false);
    }
    frame.texts = renderer.runs();
    return frame;
}

inline void setParameter (DoublerProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    if (parameter == nullptr)
        throw std::logic_error ("unknown parameter");
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
