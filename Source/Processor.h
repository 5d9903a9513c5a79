#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "DoublerVoices.h"

#include <array>
#include <atomic>

struct DoublerProcessorTestAccess;

// The doubler: mixes two or four delayed, slowly detuned, filtered and panned
// copies of the input's mono sum with the input. Mono or stereo in, stereo out.
class DoublerProcessor final : public juce::AudioProcessor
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

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    // Type of the parameter tree and root tag of the saved state.
    static constexpr const char* kStateType = "VXDoubler";

    // Reads a saved state blob by the rules setStateInformation restores by:
    // the binary XML header, parsable XML with the root kStateType (in any
    // letter case), no repeated attribute and only finite values. On failure
    // says why and leaves `state` empty.
    static juce::Result readState (const void* data, int sizeInBytes, std::unique_ptr<juce::XmlElement>& state);

    static constexpr int kDelayLineSize = engine::kDelayLineSize;
    static constexpr int kDelayLineMask = engine::kDelayLineMask;
    static constexpr int kNumVoices = engine::kNumVoices;

    juce::AudioProcessorValueTreeState apvts;

    // Published once per block by the audio thread, read by the editor side.
    // A voicePan of 99 marks a voice that is not in use.
    std::array<std::atomic<float>, kNumVoices> voicePan {};
    std::array<std::atomic<float>, kNumVoices> voiceCents {};
    std::array<std::atomic<float>, kNumVoices> voiceDelayMs {};
    std::atomic<float> outLevelDb { -100.0f };
    std::atomic<float> inLevelDb { -100.0f };

private:
    friend struct DoublerProcessorTestAccess;

    std::atomic<float>& rawParameter (const char* id) const;

    // Real (denormalised) parameter values; choice parameters hold the index.
    std::atomic<float>* bypassParam = nullptr;
    std::atomic<float>* voicesParam = nullptr;
    std::atomic<float>* detuneParam = nullptr;
    std::atomic<float>* timingParam = nullptr;
    std::atomic<float>* widthParam = nullptr;
    std::atomic<float>* lowcutParam = nullptr;
    std::atomic<float>* doublesParam = nullptr;
    std::atomic<float>* dryParam = nullptr;
    std::atomic<float>* outParam = nullptr;

    double sampleRate = 48000.0;
    std::array<float, kDelayLineSize> delayLine {};
    int writePos = 0;
    std::array<juce::dsp::IIR::Filter<float>, kNumVoices> lowCutFilter;
    std::array<juce::dsp::IIR::Filter<float>, kNumVoices> toneFilter;
    float lastLowCut = -1.0f;

    juce::SmoothedValue<float> detuneSmoothed;
    juce::SmoothedValue<float> timingSmoothed;
    juce::SmoothedValue<float> widthSmoothed;
    juce::SmoothedValue<float> doublesGainSmoothed;
    juce::SmoothedValue<float> fourVoiceMix;

    std::array<float, kNumVoices> lfoPhaseA { 0.0f, 0.17f, 0.34f, 0.51f };
    std::array<float, kNumVoices> lfoPhaseB { 0.2f, 0.61f, 1.02f, 1.43f };
    std::array<float, kNumVoices> lfoRateA { 0.29f, 0.37f, 0.23f, 0.33f };
    std::array<float, kNumVoices> lfoRateB { 0.53f, 0.71f, 0.61f, 0.47f };

    float outLevelHoldDb = -100.0f;
    float inLevelHoldDb = -100.0f;

    // The engine runs the four voices side by side, so the running state of
    // the voice filters is kept here, one lane per voice; lowCutFilter and
    // toneFilter hold the coefficients (the low cut's object is shared by all
    // four and rewritten in place when "lowcut" moves).
    struct VoiceFilterState
    {
        std::array<float, kNumVoices> s1 {}, s2 {};
    };
    VoiceFilterState lowCutState, toneState;

    void initialiseVoiceFilters();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DoublerProcessor)
};
