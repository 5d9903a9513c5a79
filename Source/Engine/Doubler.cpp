#include "Doubler.h"

#include "FlushDenormals.h"

#include <algorithm>
#include <cmath>

namespace engine
{
namespace
{
float gainOf (float decibels) noexcept { return decibels > kSilenceDb ? std::pow (10.0f, decibels * 0.05f) : 0.0f; }

void setLanes (VoiceFilters& lanes, int voice, const Biquad& c) noexcept
{
    lanes.b0[voice] = c.b0;
    lanes.b1[voice] = c.b1;
    lanes.b2[voice] = c.b2;
    lanes.a1[voice] = c.a1;
    lanes.a2[voice] = c.a2;
}

Biquad lanesOf (const VoiceFilters& lanes, int voice) noexcept
{
    return { lanes.b0[voice], lanes.b1[voice], lanes.b2[voice], lanes.a1[voice], lanes.a2[voice] };
}
} // namespace

// Before the first prepare: 48 kHz, pass-through filters, and smoothers with
// no ramp, which take each new value at once.
Doubler::Doubler() noexcept
{
    const float fs = (float) sampleRate;
    for (int v = 0; v < kNumVoices; ++v)
    {
        voices.phase[v] = kOscillatorPhaseA[v];
        voices.phase[kNumVoices + v] = kOscillatorPhaseB[v];
        voices.increment[v] = kOscillatorRateA[v] / fs;
        voices.increment[kNumVoices + v] = kOscillatorRateB[v] / fs;
        voices.depthDivisor[v] = 2.0f * kPi * (kModulationWeightA * kOscillatorRateA[v] + kModulationWeightB * kOscillatorRateB[v]);
        voices.timingShare[v] = kTimingShareBase + kTimingShareSpread * kTimingOffset[v];
        setLanes (voices.lowCut, v, {});
        setLanes (voices.tone, v, {});
    }
}

float Doubler::CachedGain::of (float decibels) noexcept
{
    if (! (decibels == lastDecibels))
    {
        lastDecibels = decibels;
        lastGain = gainOf (decibels);
    }
    return lastGain;
}

Doubler::SmoothedTargets Doubler::smoothedTargets (const DoublerParameters& p) noexcept
{
    SmoothedTargets targets {};
    targets[smoothed::detune] = p.detune * 0.01f;
    targets[smoothed::timing] = p.timing * 0.01f;
    targets[smoothed::width] = p.width * 0.01f;
    targets[smoothed::doublesGain] = doublesGain.of (p.doubles);
    targets[smoothed::fourVoiceMix] = p.voices > 0.5f ? 1.0f : 0.0f;
    return targets;
}

void Doubler::prepare (double newSampleRate) noexcept
{
    // A rate that is no rate at all would divide by zero below and in every
    // block, and one far outside the renderable range would make every sample NaN.
    sampleRate = isRenderableSampleRate (newSampleRate) ? newSampleRate : kFallbackSampleRate;

    // Sines made ahead were made at the old rate: the oscillators go back to
    // the last sample rendered.
    if (voices.aheadLength > 0)
    {
        std::copy (std::begin (voices.renderedPhase), std::end (voices.renderedPhase), std::begin (voices.phase));
        voices.aheadLength = 0;
    }

    std::fill (delayLine.begin(), delayLine.end(), 0.0f);
    voices.writePos = 0;
    lastLowCut = -1.0f;
    parametersApplied = false; // the low cut is made again on the next setParameters

    const float fs = (float) sampleRate;
    for (int v = 0; v < kNumVoices; ++v)
    {
        voices.increment[v] = kOscillatorRateA[v] / fs;
        voices.increment[kNumVoices + v] = kOscillatorRateB[v] / fs;
    }

    const auto toneCorner = (float) std::min (kToneCornerShareOfRate * sampleRate, kToneCornerHz);
    Biquad tone = lowPass (sampleRate, toneCorner, kToneQ);
    if (diverges (tone))
        tone = lowPass (sampleRate, lowestStableCorner (toneCorner), kToneQ);
    for (int v = 0; v < kNumVoices; ++v)
        setLanes (voices.tone, v, tone);

    for (auto* lanes : { &voices.lowCut, &voices.tone })
    {
        std::fill (std::begin (lanes->s1), std::end (lanes->s1), 0.0f);
        std::fill (std::begin (lanes->s2), std::end (lanes->s2), 0.0f);
    }

    const auto targets = smoothedTargets (parameters);
    for (size_t k = 0; k < smoothers.size(); ++k)
    {
        smoothers[k].reset (sampleRate, kRampSeconds);
        smoothers[k].setCurrentAndTargetValue (targets[k]);
    }
}

void Doubler::reset() noexcept { prepare (sampleRate); }

float Doubler::lowestStableCorner (float corner) const noexcept
{
    return std::max (corner, (float) (kLowestStableShareOfRate * sampleRate));
}

void Doubler::setLowCut (float corner) noexcept
{
    corner = std::min (corner, (float) (kLowCutHighestShareOfRate * sampleRate));
    Biquad lowCut = highPass (sampleRate, corner, kLowCutQ);
    if (diverges (lowCut))
        lowCut = highPass (sampleRate, lowestStableCorner (corner), kLowCutQ);
    for (int v = 0; v < kNumVoices; ++v)
        setLanes (voices.lowCut, v, lowCut);
}

void Doubler::setParameters (const DoublerParameters& p) noexcept
{
    // Hosts mostly hand over the same values block after block, and applying
    // them again would change nothing.
    if (parametersApplied && p == parameters)
        return;

    const ScopedFlushDenormals flushDenormals;
    parameters = p;
    parametersApplied = true;

    // The filters keep their state when the corner moves.
    if (std::abs (p.lowcut - lastLowCut) > kLowCutRemakeThresholdHz)
    {
        setLowCut (p.lowcut);
        lastLowCut = p.lowcut;
    }

    voices.bypassed = p.bypass > 0.5f;
    voices.dryOn = p.dry > 0.5f;
    const auto targets = smoothedTargets (p);
    for (size_t k = 0; k < smoothers.size(); ++k)
        smoothers[k].setTargetValue (targets[k]);
    voices.outGain = outGain.of (p.out);
}

// The smoothers' next n values, each repeating its last up to the next
// multiple of eight; a smoother that is not moving gives its value once.
void Doubler::nextSmoothedValues (SmoothedChunk& chunk, int n) noexcept
{
    bool anyMoving = false;
    for (size_t k = 0; k < smoothers.size(); ++k)
    {
        chunk.steady[k] = ! smoothers[k].isSmoothing();
        anyMoving = anyMoving || ! chunk.steady[k];
    }

    if (anyMoving && n > 0)
    {
        static_assert (smoothed::count == 5, "one row per smoothed parameter");
        float* const rows[smoothed::count] { chunk.values[0], chunk.values[1], chunk.values[2], chunk.values[3], chunk.values[4] };
        LinearSmoother::nextValues (smoothers, rows, n);
    }

    const int padded = (n + 7) & ~7;
    for (size_t k = 0; k < smoothers.size(); ++k)
    {
        float* values = chunk.values[k];
        if (chunk.steady[k])
            values[0] = smoothers[k].getTargetValue();
        else
            std::fill (values + n, values + padded, n > 0 ? values[n - 1] : smoothers[k].getCurrentValue());
    }
}

DoublerReadout Doubler::process (float* left, float* right, int numSamples) noexcept
{
    const ScopedFlushDenormals flushDenormals;

    numSamples = std::max (numSamples, 0);
    auto& b = voices;
    b.delayLine = delayLine.data();
    b.samplesPerMs = (float) sampleRate * 0.001f;
    b.inPeak = 0.0f;
    b.outPeak = 0.0f;
    b.steadyWidth = -1.0f;
    b.sinesReady = false;
    b.lastAllVoices = false;

    // A chunk writes its input into the line before its taps are read. That is
    // exact as long as no tap can reach back to a position written ahead, which
    // holds below about 590 kHz (the longest delay is under 55 ms); above,
    // samples are rendered one at a time.
    const int chunkLength = b.samplesPerMs * kLongestDelayMs + (float) (kChunk + 4) < (float) kDelayLineSize ? kChunk : 1;

    // Each chunk is rendered knowing the smoothed values of the one after it,
    // whose oscillator sines it makes on the way: chunk k + 1 is smoothed
    // before chunk k is rendered.
    size_t current = 0;
    int n = std::min (chunkLength, numSamples);
    if (n > 0)
        nextSmoothedValues (smoothedChunks[current], n);

    for (int start = 0; n > 0;)
    {
        const int nextN = std::min (chunkLength, numSamples - (start + n));
        if (nextN > 0)
            nextSmoothedValues (smoothedChunks[1 - current], nextN);

        renderChunk (b, smoothedChunks[current], nextN > 0 ? &smoothedChunks[1 - current] : nullptr, nextN,
                     left + start, right + start, n);
        current = 1 - current;
        start += n;
        n = nextN;
    }

    // Voice records of the last sample; a voice skipped there (or an empty block) reads 0, 0, 0.
    DoublerReadout readout;
    if (numSamples > 0)
    {
        for (int v = 0; v < kNumVoices; ++v)
        {
            if (v >= 2 && ! b.lastAllVoices)
                continue;

            const auto vi = (size_t) v;
            const float cosA = b.lastCosine[v], cosB = b.lastCosine[kNumVoices + v];
            readout.pan[vi] = kPanDirection[v] * b.lastWidth;
            readout.delayMs[vi] = b.lastDelayMs[v];
            readout.cents[vi] = -(2.0f * kPi * b.lastDepth[v])
                * (kModulationWeightA * kOscillatorRateA[v] * cosA + kModulationWeightB * kOscillatorRateB[v] * cosB)
                / kLn2Over1200;
        }
    }

    readout.outLevelDb = outLevel.next (b.outPeak);
    readout.inLevelDb = inLevel.next (b.inPeak);
    return readout;
}

std::array<float, kNumOscillators> Doubler::oscillatorPhases() const noexcept
{
    // At the last sample rendered, also while the next block's sines are made ahead.
    const float* phase = voices.aheadLength > 0 ? voices.renderedPhase : voices.phase;
    std::array<float, kNumOscillators> phases {};
    std::copy (phase, phase + kNumOscillators, phases.begin());
    return phases;
}

std::array<float, 4 * kNumVoices> Doubler::filterState() const noexcept
{
    std::array<float, 4 * kNumVoices> state {};
    for (size_t v = 0; v < (size_t) kNumVoices; ++v)
    {
        state[v] = voices.lowCut.s1[v];
        state[kNumVoices + v] = voices.lowCut.s2[v];
        state[2 * kNumVoices + v] = voices.tone.s1[v];
        state[3 * kNumVoices + v] = voices.tone.s2[v];
    }
    return state;
}

Biquad Doubler::lowCutCoefficients (int voice) const noexcept { return lanesOf (voices.lowCut, voice); }
Biquad Doubler::toneCoefficients (int voice) const noexcept { return lanesOf (voices.tone, voice); }
} // namespace engine
