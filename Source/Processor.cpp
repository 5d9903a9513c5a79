#include "Processor.h"
#include "DoublerVoices.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

//==============================================================================
DoublerProcessor::DoublerProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, kStateType, layout())
{
    bypassParam = &rawParameter ("bypass");
    voicesParam = &rawParameter ("voices");
    detuneParam = &rawParameter ("detune");
    timingParam = &rawParameter ("timing");
    widthParam = &rawParameter ("width");
    lowcutParam = &rawParameter ("lowcut");
    doublesParam = &rawParameter ("doubles");
    dryParam = &rawParameter ("dry");
    outParam = &rawParameter ("out");

    initialiseVoiceFilters();
}

DoublerProcessor::~DoublerProcessor() = default;

std::atomic<float>& DoublerProcessor::rawParameter (const char* id) const
{
    auto* raw = apvts.getRawParameterValue (id);
    jassert (raw != nullptr);
    return *raw;
}

juce::AudioProcessorValueTreeState::ParameterLayout DoublerProcessor::layout()
{
    using Float = juce::AudioParameterFloat;
    using Choice = juce::AudioParameterChoice;
    using Range = juce::NormalisableRange<float>;

    const auto unit = [] (const juce::String& label) { return juce::AudioParameterFloatAttributes().withLabel (label); };

    juce::AudioProcessorValueTreeState::ParameterLayout params;
    params.add (std::make_unique<Choice> (juce::ParameterID { "bypass", 1 }, "Bypass", juce::StringArray { "Active", "Bypass" }, 0));
    params.add (std::make_unique<Choice> (juce::ParameterID { "voices", 1 }, "Voices", juce::StringArray { "2 Voices", "4 Voices" }, 0));
    params.add (std::make_unique<Float> (juce::ParameterID { "detune", 1 }, "Detune", Range (0.0f, 100.0f, 1.0f, 1.0f), 40.0f, unit ("%")));
    params.add (std::make_unique<Float> (juce::ParameterID { "timing", 1 }, "Timing", Range (0.0f, 100.0f, 1.0f, 1.0f), 35.0f, unit ("%")));
    params.add (std::make_unique<Float> (juce::ParameterID { "width", 1 }, "Width", Range (0.0f, 100.0f, 1.0f, 1.0f), 100.0f, unit ("%")));
    // The skew puts the 150 Hz default at the middle of the control's travel.
    params.add (std::make_unique<Float> (juce::ParameterID { "lowcut", 1 }, "Low Cut", Range (20.0f, 800.0f, 1.0f, 0.3868528f), 150.0f, unit ("Hz")));
    params.add (std::make_unique<Float> (juce::ParameterID { "doubles", 1 }, "Doubles", Range (-24.0f, 6.0f, 0.1f, 1.0f), -4.0f, unit ("dB")));
    params.add (std::make_unique<Choice> (juce::ParameterID { "dry", 1 }, "Dry", juce::StringArray { "Off", "On" }, 1));
    params.add (std::make_unique<Float> (juce::ParameterID { "out", 1 }, "Output", Range (-24.0f, 12.0f, 0.1f, 1.0f), 0.0f, unit ("dB")));
    return params;
}

//==============================================================================
const juce::String DoublerProcessor::getName() const { return "VO Zuvozez"; }

double DoublerProcessor::getTailLengthSeconds() const { return 0.1; }
bool DoublerProcessor::acceptsMidi() const { return false; }
bool DoublerProcessor::producesMidi() const { return false; }

bool DoublerProcessor::hasEditor() const { return true; }

int DoublerProcessor::getNumPrograms() { return 1; }
int DoublerProcessor::getCurrentProgram() { return 0; }
void DoublerProcessor::setCurrentProgram (int) {}
const juce::String DoublerProcessor::getProgramName (int) { return {}; }
void DoublerProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void DoublerProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
    {
        destData.reset();
        copyXmlToBinary (*xml, destData);
    }
}


void DoublerProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    std::unique_ptr<juce::XmlElement> xml;
    if (readState (data, sizeInBytes, xml).failed())
        return;

    // A root tag in other letter case is accepted, but the tree keeps its own
    // type so that the next save writes the canonical tag again.
    juce::ValueTree restored (apvts.state.getType());
    restored.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);
    apvts.replaceState (restored);
}

//==============================================================================
bool DoublerProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && (in == juce::AudioChannelSet::stereo() || in == juce::AudioChannelSet::mono());
}

//==============================================================================
// Doubling engine
//
// Every step is single-precision arithmetic in the order the algorithm states,
// so the sound is reproducible to the last bit. The voices are rendered a chunk
// at a time by engine::renderChunk (DoublerVoices.h), which does the same
// arithmetic eight samples or four voices at a time; the sines of the
// oscillators and of the pan are exactly the floats nearest the true sines of
// their float arguments (RoundedSine.h).
namespace
{
using engine::kLn2Over1200;
using engine::kPanDirection;
using engine::kPi;
using engine::kTimingOffset;
using engine::kTwoPi;

static_assert (kPi == juce::MathConstants<float>::pi);

inline float cosineRoundedToFloat (float x) noexcept { return (float) std::cos ((double) x); }

// The five smoothers' next n values, each repeating its last up to the next
// multiple of eight; a smoother that is not moving gives its value once. A
// moving one advances on a local copy, which the compiler keeps in registers.
void nextSmoothedValues (const std::array<juce::SmoothedValue<float>*, 5>& smoothers, engine::SmoothedChunk& chunk, int n) noexcept
{
    float* const out[] { chunk.detune, chunk.timing, chunk.width, chunk.doublesGain, chunk.fourMix };
    bool* const steady[] { &chunk.detuneSteady, &chunk.timingSteady, &chunk.widthSteady, &chunk.doublesGainSteady, &chunk.fourMixSteady };
    const int padded = (n + 7) & ~7;

    for (size_t k = 0; k < 5; ++k)
    {
        *steady[k] = ! smoothers[k]->isSmoothing();
        if (*steady[k])
        {
            out[k][0] = smoothers[k]->getTargetValue();
            continue;
        }

        auto local = *smoothers[k];
        float* values = out[k];
        for (int i = 0; i < n; ++i)
            values[i] = local.getNextValue();
        *smoothers[k] = local;

        std::fill (values + n, values + padded, n > 0 ? values[n - 1] : local.getCurrentValue());
    }
}

float heldLevel (float heldDb, float peak) noexcept
{
    return std::max (heldDb - 1.5f, juce::Decibels::gainToDecibels (peak));
}

void loadFilters (const std::array<juce::dsp::IIR::Filter<float>, DoublerProcessor::kNumVoices>& filters,
                  const std::array<float, DoublerProcessor::kNumVoices>& s1,
                  const std::array<float, DoublerProcessor::kNumVoices>& s2,
                  engine::VoiceFilters& lanes) noexcept
{
    for (size_t v = 0; v < (size_t) DoublerProcessor::kNumVoices; ++v)
    {
        const auto& coefficients = *filters[v].coefficients;
        jassert (coefficients.getFilterOrder() == 2);
        const float* c = coefficients.getRawCoefficients();
        lanes.b0[v] = c[0];
        lanes.b1[v] = c[1];
        lanes.b2[v] = c[2];
        lanes.a1[v] = c[3];
        lanes.a2[v] = c[4];
        lanes.s1[v] = s1[v];
        lanes.s2[v] = s2[v];
    }
}

void storeFilterState (const engine::VoiceFilters& lanes,
                       std::array<float, DoublerProcessor::kNumVoices>& s1,
                       std::array<float, DoublerProcessor::kNumVoices>& s2) noexcept
{
    std::copy (std::begin (lanes.s1), std::end (lanes.s1), s1.begin());
    std::copy (std::begin (lanes.s2), std::end (lanes.s2), s2.begin());
}
} // namespace

void DoublerProcessor::initialiseVoiceFilters()
{
    // Second-order pass-through coefficients, so that every filter owns its
    // second-order state from the start and nothing is resized while audio
    // runs. The low cut's coefficients are made by the first block, the tone
    // filters' by prepareToPlay; before that they pass the signal unchanged.
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const Coefficients::Ptr lowCut (new Coefficients (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f));

    for (auto& filter : lowCutFilter)
    {
        filter.coefficients = lowCut;
        filter.reset();
    }

    for (auto& filter : toneFilter)
    {
        filter.coefficients = new Coefficients (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
        filter.reset();
    }
}

void DoublerProcessor::prepareToPlay (double newSampleRate, int)
{
    // A rate that is no rate at all would divide by zero below and in every block.
    sampleRate = newSampleRate > 0.0 && std::isfinite (newSampleRate) ? newSampleRate : 48000.0;

    std::fill (delayLine.begin(), delayLine.end(), 0.0f);
    writePos = 0;
    lastLowCut = -1.0f;

    const auto toneCorner = (float) std::min (0.45 * sampleRate, 11000.0);

    for (size_t v = 0; v < (size_t) kNumVoices; ++v)
    {
        lowCutFilter[v].reset();
        toneFilter[v].reset();
        *toneFilter[v].coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (sampleRate, toneCorner, 0.6f);
    }

    lowCutState = {};
    toneState = {};

    const auto resetTo = [this] (juce::SmoothedValue<float>& smoother, float value)
    {
        smoother.reset (sampleRate, 0.08);
        smoother.setCurrentAndTargetValue (value);
    };

    resetTo (detuneSmoothed, detuneParam->load() * 0.01f);
    resetTo (timingSmoothed, timingParam->load() * 0.01f);
    resetTo (widthSmoothed, widthParam->load() * 0.01f);
    resetTo (doublesGainSmoothed, juce::Decibels::decibelsToGain (doublesParam->load()));
    resetTo (fourVoiceMix, voicesParam->load() > 0.5f ? 1.0f : 0.0f);
}

void DoublerProcessor::releaseResources() {}

juce::AudioProcessorParameter* DoublerProcessor::getBypassParameter() const
{
    // JUCE's LV2 wrapper drives a designated bypass parameter from the host's
    // "enabled" port on every run, which would pin "bypass" (also an LV2
    // control of its own) to Active in hosts that leave that port alone.
    // There the host's bypass comes through processBlockBypassed instead.
    if (wrapperType == wrapperType_LV2)
        return nullptr;
    return apvts.getParameter ("bypass");
}

void DoublerProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // JUCE's default clears every output channel beyond the inputs, which
    // would send a bypassed mono track to the left only.
    const int numInputs = getTotalNumInputChannels();
    const int numSamples = buffer.getNumSamples();
    for (int ch = numInputs; ch < buffer.getNumChannels(); ++ch)
    {
        if (numInputs == 1)
            buffer.copyFrom (ch, 0, buffer, 0, 0, numSamples);
        else
            buffer.clear (ch, 0, numSamples);
    }
}

void DoublerProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // The output is always stereo; a buffer without two channels is not audio we can make.
    const int numSamples = buffer.getNumChannels() >= 2 ? buffer.getNumSamples() : 0;

    if (getTotalNumInputChannels() == 1 && numSamples > 0 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    // The four low-cut filters share one coefficient object, rewritten in place.
    const float lowCut = lowcutParam->load();
    if (std::abs (lowCut - lastLowCut) > 0.5f)
    {
        *lowCutFilter[0].coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (sampleRate, lowCut, 0.7071f);
        lastLowCut = lowCut;
    }

    engine::VoiceBlock block;
    block.bypassed = bypassParam->load() > 0.5f;
    block.dryOn = dryParam->load() > 0.5f;
    detuneSmoothed.setTargetValue (detuneParam->load() * 0.01f);
    timingSmoothed.setTargetValue (timingParam->load() * 0.01f);
    widthSmoothed.setTargetValue (widthParam->load() * 0.01f);
    doublesGainSmoothed.setTargetValue (juce::Decibels::decibelsToGain (doublesParam->load()));
    fourVoiceMix.setTargetValue (voicesParam->load() > 0.5f ? 1.0f : 0.0f);
    block.outGain = juce::Decibels::decibelsToGain (outParam->load());

    const float fs = (float) sampleRate;
    block.samplesPerMs = fs * 0.001f;
    block.delayLine = delayLine.data();
    block.writePos = writePos;

    for (int v = 0; v < kNumVoices; ++v)
    {
        const auto vi = (size_t) v;
        const auto rateA = lfoRateA[vi], rateB = lfoRateB[vi];
        block.phase[v] = lfoPhaseA[vi];
        block.phase[kNumVoices + v] = lfoPhaseB[vi];
        block.increment[v] = rateA / fs;
        block.increment[kNumVoices + v] = rateB / fs;
        block.depthDivisor[v] = 2.0f * kPi * (0.6f * rateA + 0.4f * rateB);
        block.timingShare[v] = 0.45f + 0.55f * kTimingOffset[v];
    }

    loadFilters (lowCutFilter, lowCutState.s1, lowCutState.s2, block.lowCut);
    loadFilters (toneFilter, toneState.s1, toneState.s2, block.tone);

    // A chunk writes its input into the line before its taps are read. That is
    // exact as long as no tap can reach back to a position written ahead, which
    // holds below about 590 kHz (the longest delay is under 55 ms); above,
    // samples are rendered one at a time.
    const int chunkLength = block.samplesPerMs * 55.0f + (float) (engine::kChunk + 4) < (float) kDelayLineSize ? engine::kChunk : 1;

    // Each chunk is rendered knowing the smoothed values of the one after it,
    // whose oscillator sines it makes on the way.
    const std::array<juce::SmoothedValue<float>*, 5> smoothers { &detuneSmoothed, &timingSmoothed, &widthSmoothed,
                                                                 &doublesGainSmoothed, &fourVoiceMix };
    std::array<engine::SmoothedChunk, 2> smoothed;
    size_t current = 0;
    int n = std::min (chunkLength, numSamples);
    if (n > 0)
        nextSmoothedValues (smoothers, smoothed[current], n);

    for (int start = 0; n > 0;)
    {
        const int nextN = std::min (chunkLength, numSamples - (start + n));
        if (nextN > 0)
            nextSmoothedValues (smoothers, smoothed[1 - current], nextN);

        engine::renderChunk (block, smoothed[current], nextN > 0 ? &smoothed[1 - current] : nullptr, nextN,
                             buffer.getWritePointer (0, start), buffer.getWritePointer (1, start), n);
        current = 1 - current;
        start += n;
        n = nextN;
    }

    writePos = block.writePos;
    for (size_t v = 0; v < (size_t) kNumVoices; ++v)
    {
        lfoPhaseA[v] = block.phase[v];
        lfoPhaseB[v] = block.phase[(size_t) kNumVoices + v];
    }
    storeFilterState (block.lowCut, lowCutState.s1, lowCutState.s2);
    storeFilterState (block.tone, toneState.s1, toneState.s2);

    // Voice records of the last sample; a voice skipped there (or an empty block) reads 0, 0, 0.
    std::array<float, kNumVoices> pan {}, cents {}, delay {};

    if (numSamples > 0)
    {
        for (int v = 0; v < kNumVoices; ++v)
        {
            if (v >= 2 && ! block.lastAllVoices)
                continue;

            const auto vi = (size_t) v;
            const float cosA = cosineRoundedToFloat (kTwoPi * lfoPhaseA[vi]);
            const float cosB = cosineRoundedToFloat (kTwoPi * lfoPhaseB[vi]);
            pan[vi] = kPanDirection[v] * block.lastWidth;
            delay[vi] = block.lastDelayMs[v];
            cents[vi] = -(2.0f * kPi * block.lastDepth[v]) * (0.6f * lfoRateA[vi] * cosA + 0.4f * lfoRateB[vi] * cosB) / kLn2Over1200;
        }
    }

    const bool fourVoices = voicesParam->load() > 0.5f;

    for (size_t v = 0; v < (size_t) kNumVoices; ++v)
    {
        voiceCents[v].store (cents[v]);
        voiceDelayMs[v].store (delay[v]);
        voicePan[v].store (v >= 2 && ! fourVoices ? 99.0f : pan[v]);
    }

    outLevelHoldDb = heldLevel (outLevelHoldDb, block.outPeak);
    outLevelDb.store (outLevelHoldDb);
    inLevelHoldDb = heldLevel (inLevelHoldDb, block.inPeak);
    inLevelDb.store (inLevelHoldDb);
}

