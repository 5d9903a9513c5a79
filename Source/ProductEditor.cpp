/*
 * Stacks the doubler screen above the knob panel and lets the panel's timer drive the screen,
 * which gets its ticks from there.
 */
#include "ProductEditor.h"

#include "Theme.h"

ProductEditor::ProductEditor (juce::AudioProcessor& processorToEdit, juce::AudioProcessorValueTreeState& parameters,
                              const PublishedValues& published, std::unique_ptr<vx::KnobPanel> panel)
    : juce::AudioProcessorEditor (processorToEdit), knobPanel (std::move (panel)), screen (parameters, published)
{
    addAndMakeVisible (*knobPanel);
    addAndMakeVisible (screen);
    // Setting the size calls resized(), which uses both children; the panel must already have its
    // size.
    setSize (knobPanel->getWidth(), knobPanel->getHeight() + kScreenHeight);
    knobPanel->onTimerTick = [this] { screen.tick(); };
}

ProductEditor::~ProductEditor()
{
    // The callback captures this and uses the screen, which is destroyed before the panel.
    knobPanel->onTimerTick = nullptr;
}

void ProductEditor::paint (juce::Graphics& g)
{
    g.fillAll (vx::kBg);
}

void ProductEditor::resized()
{
    screen.setBounds (0, 0, getWidth(), kScreenHeight);
    knobPanel->setBounds (0, kScreenHeight, knobPanel->getWidth(), knobPanel->getHeight());
}
