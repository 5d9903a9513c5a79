#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Doubler.h"
#include "Parameters.h"
#include "PublishedValues.h"

#include <array>
#include <atomic>

struct DoublerProcessorTestAccess;

// The doubler: mixes two or four delayed, slowly detuned, filtered and panned
// copies of the input's mono sum with the input. Mono or stereo in, stereo out.
// What each block leaves for the editor side is published in its
// PublishedValues; the window reads those and the parameter tree alone.
class DoublerProcessor final : public juce::AudioProcessor,
                               public PublishedValues
{
public:
    DoublerProcessor();
    ~DoublerProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    // "bypass" is the host's bypass (VST3, AU), so hosts show one bypass, not two.
    juce::AudioProcessorParameter* getBypassParameter() const override;
    // Where a host bypasses us by calling this instead of processBlock: the
    // input passes through, a mono input on both output channels.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static constexpr int kDelayLineSize = engine::kDelayLineSize;
    static constexpr int kDelayLineMask = engine::kDelayLineMask;
    static constexpr int kNumVoices = engine::kNumVoices;

    juce::AudioProcessorValueTreeState apvts;

private:
    friend struct DoublerProcessorTestAccess;

    // Real (denormalised) parameter values, in the table's order; choice
    // parameters hold the index.
    std::array<std::atomic<float>*, parameters::kCount> rawValues {};

    // The value in force of each parameter: its last finite raw value (its
    // default until it had one). A host can send a NaN for one (a broken
    // automation lane, a bad controller mapping); that value never reaches
    // the engine, which keeps the one in force, and a saved state writes the
    // one in force. Written where the parameters are read (prepareToPlay, the
    // audio thread), read by getStateInformation.
    std::array<std::atomic<float>, parameters::kCount> valuesInForce {};

    float inForce (std::size_t index) noexcept;

    engine::Doubler doubler;

    engine::DoublerParameters readParameters() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DoublerProcessor)
};
