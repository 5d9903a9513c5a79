/*
 * Mixes the input to mono, writes it into a circular delay line and reads it back at up to four
 * slowly moving positions; the reads are filtered, panned and summed with the dry signal. Set
 * params before prepare, which snaps the smoothers to them, and call prepare before process. Each
 * process call picks up params at its start: detune, timing, width, doubles and voices glide, the
 * rest switch at once. It ends by publishing meter readings for the block.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

// The doubling engine written out the slow, straightforward way: one voice
// after another, one sample at a time, with a library sine and cosine for
// every oscillator and every pan. Tests compare the processor with it; the
// benchmark times it as the baseline.
//
// The linear smoothers, the biquad filters with their designs and the
// denormal mode come from `Parts`: JUCE's own (LiteralJuceParts.h) in the
// tests and the benchmark; the Arm check, which runs without JUCE, brings
// stand-ins that the tests hold bit for bit against JUCE's.
//
// The sine is a template parameter: the tests use the float nearest the true
// sine of the float argument (what the processor computes), the benchmark the
// library's single-precision sinf/cosf.
struct LiteralDoublerParameters
{
    // Percentages for detune, timing and width, decibels for doubles and out; bypass, voices and
    // dry are switches that count as on above 0.5.
    float bypass = 0.0f, voices = 0.0f, detune = 40.0f, timing = 35.0f, width = 100.0f;
    float lowcut = 150.0f, doubles = -4.0f, dry = 1.0f, out = 0.0f;
};

struct RoundedSine
{
    static float sine (float x) { return (float) std::sin ((double) x); }
    static float cosine (float x) { return (float) std::cos ((double) x); }
};

struct LibrarySine
{
    static float sine (float x) { return std::sin (x); }
    static float cosine (float x) { return std::cos (x); }
};

template <typename Parts, typename Sine = RoundedSine>
class LiteralDoubler
{
public:
    // Must stay a power of two: positions wrap with & (kSize - 1), which also maps negative ones,
    // -1 to 32767.
    static constexpr int kSize = 32768;

    LiteralDoublerParameters params;

    std::array<float, 4> voicePan {}, voiceCents {}, voiceDelayMs {};
    float outLevelDb = -100.0f, inLevelDb = -100.0f;

    double sampleRate = 48000.0;
    std::array<float, kSize> delayLine {};
    int writePos = 0;
    std::array<typename Parts::Filter, 4> lowCutFilter, toneFilter;
    // Negative, so that the first process call after prepare designs the low-cut filters.
    float lastLowCut = -1.0f;
    typename Parts::Smoother detuneSmoothed, timingSmoothed, widthSmoothed, doublesGainSmoothed, fourVoiceMix;
    std::array<float, 4> lfoPhaseA { 0.0f, 0.17f, 0.34f, 0.51f };
    // Phases are in cycles. Starts above 1 are folded back by the first step's single subtraction,
    // 1.02 to about 0.02.
    std::array<float, 4> lfoPhaseB { 0.2f, 0.61f, 1.02f, 1.43f };
    const std::array<float, 4> lfoRateA { 0.29f, 0.37f, 0.23f, 0.33f };
    const std::array<float, 4> lfoRateB { 0.53f, 0.71f, 0.61f, 0.47f };
    float outLevelHoldDb = -100.0f, inLevelHoldDb = -100.0f;

    // -100 dB and below is exact silence, not a tiny gain; -4 dB gives about 0.631.
    static float gainOf (float db) { return db > -100.0f ? std::pow (10.0f, db * 0.05f) : 0.0f; }

    // Clears the audio state but leaves the LFO phases and level holds running on, so a repeatable
    // render needs a new object.
    void prepare (double fs)
    {
        sampleRate = fs;
        delayLine.fill (0.0f);
        writePos = 0;
        lastLowCut = -1.0f;
        // The cap keeps the corner below half the sample rate: 11000 Hz at 48 kHz, but 9922.5 Hz
        // at 22.05 kHz.
        const float fc = (float) std::min (0.45 * fs, 11000.0);

        for (int v = 0; v < 4; ++v)
        {
            lowCutFilter[(size_t) v].reset();
            toneFilter[(size_t) v].reset();
            toneFilter[(size_t) v].coefficients = Parts::lowPass (fs, fc, 0.6f);
        }

        const auto resetTo = [fs] (typename Parts::Smoother& s, float value) {
            s.reset (fs, 0.08);
            s.setCurrentAndTargetValue (value);
        };
        resetTo (detuneSmoothed, params.detune * 0.01f);
        resetTo (timingSmoothed, params.timing * 0.01f);
        resetTo (widthSmoothed, params.width * 0.01f);
        resetTo (doublesGainSmoothed, gainOf (params.doubles));
        resetTo (fourVoiceMix, params.voices > 0.5f ? 1.0f : 0.0f);
    }

    // Processes left/right in place (the mono-in copy is the caller's business).
    void process (float* left, float* right, int numSamples)
    {
        static constexpr float tOff[] { 0.0f, 0.37f, 0.66f, 1.0f };
        static constexpr float panDir[] { -1.0f, 1.0f, -0.5f, 0.5f };
        const float pi = 3.14159265358979323846f;

        const typename Parts::NoDenormals noDenormals;

        const float lc = params.lowcut;
        // Redesigned only for a move of more than 0.5 Hz; the filters are not reset, so their
        // state carries over the change.
        if (std::abs (lc - lastLowCut) > 0.5f)
        {
            auto c = Parts::highPass (sampleRate, lc, 0.7071f);
            for (auto& filter : lowCutFilter)
                filter.coefficients = c;
            lastLowCut = lc;
        }

        const bool bypass = params.bypass > 0.5f;
        const bool dry = params.dry > 0.5f;
        detuneSmoothed.setTargetValue (params.detune * 0.01f);
        timingSmoothed.setTargetValue (params.timing * 0.01f);
        widthSmoothed.setTargetValue (params.width * 0.01f);
        doublesGainSmoothed.setTargetValue (gainOf (params.doubles));
        fourVoiceMix.setTargetValue (params.voices > 0.5f ? 1.0f : 0.0f);
        const float outGain = gainOf (params.out);
        const float fs = (float) sampleRate;
        const float samplesPerMs = fs * 0.001f;

        float outPeak = 0.0f, inPeak = 0.0f;
        std::array<float, 4> pan {}, cents {}, delay {};

        for (int i = 0; i < numSamples; ++i)
        {
            const float d = detuneSmoothed.getNextValue();
            const float t = timingSmoothed.getNextValue();
            const float w = widthSmoothed.getNextValue();
            const float g = doublesGainSmoothed.getNextValue();
            const float f = fourVoiceMix.getNextValue();

            const float inL = left[i], inR = right[i];
            float mono = (inL + inR) * 0.5f;
            // Written as a negated comparison so that NaN fails it too. A bad sample in the delay
            // line would otherwise reach the recursive filters and stay there.
            if (! (std::abs (mono) <= 1.0e30f))
                mono = 0.0f;
            delayLine[(size_t) writePos] = mono;

            // Holds the power of the summed voices steady as the second pair fades in: 1 for two
            // voices, 0.707 for four.
            const float norm = 1.0f / std::sqrt (1.0f + f);
            const float peakLog = d * 20.0f * 0.000578f;
            const float timingMs = t * 38.0f;
            float wetL = 0.0f, wetR = 0.0f;

            for (int v = 0; v < 4; ++v)
            {
                const auto vi = (size_t) v;
                const float gv = v < 2 ? 1.0f : f;

                // Advanced before the skip below, so a silent voice's LFOs keep time and it fades
                // in at the right phase.
                float pA = lfoPhaseA[vi] + lfoRateA[vi] / fs;
                float pB = lfoPhaseB[vi] + lfoRateB[vi] / fs;
                if (pA >= 1.0f)
                    pA -= 1.0f;
                if (pB >= 1.0f)
                    pB -= 1.0f;
                lfoPhaseA[vi] = pA;
                lfoPhaseB[vi] = pB;

                if (gv < 0.001f)
                    continue;

                // Depth in seconds at which the delay's steepest slope equals peakLog. Voice 0 at
                // 40 % detune: 0.004624 / (2 pi * 0.386) is about 0.0019 s.
                const float D = peakLog / (2.0f * pi * (0.6f * lfoRateA[vi] + 0.4f * lfoRateB[vi]));
                const float mod = 0.6f * Sine::sine (2.0f * pi * pA) + 0.4f * Sine::sine (2.0f * pi * pB);
                const float depthMs = 1000.0f * D;
                // mod stays within -1 to 1, so the sweep only adds to the 7 ms base. Timing gives
                // voice 0 45 % of timingMs and voice 3 all of it.
                const float delayMs = 7.0f + depthMs * (1.0f + mod) + timingMs * (0.45f + 0.55f * tOff[v]);

                // The limits keep the four taps inside valid history: at 2 samples the newest tap
                // is the sample just written, and at 32764 the oldest is still in the ring.
                float ds = std::min (samplesPerMs * delayMs, 32764.0f);
                if (ds < 2.0f)
                    ds = 2.0f;

                const float r = (float) writePos - ds;
                // floor, not a cast, because r can be negative: -714.7 gives i0 = -715 and x =
                // 0.3, where truncation would make x negative.
                const float i0f = std::floor (r);
                const int i0 = (int) i0f;
                const float x = r - i0f;
                const float sm1 = delayLine[(size_t) ((i0 - 1) & (kSize - 1))];
                const float s0 = delayLine[(size_t) (i0 & (kSize - 1))];
                const float s1 = delayLine[(size_t) ((i0 + 1) & (kSize - 1))];
                const float s2 = delayLine[(size_t) ((i0 + 2) & (kSize - 1))];
                // Catmull-Rom cubic through the four taps: it returns s0 at x = 0 and approaches
                // s1 as x nears 1.
                const float c0 = s0;
                const float c1 = 0.5f * (s1 - sm1);
                const float c2 = sm1 - 2.5f * s0 + 2.0f * s1 - 0.5f * s2;
                const float c3 = 0.5f * (s2 - sm1) + 1.5f * (s0 - s1);
                float y = ((c3 * x + c2) * x + c1) * x + c0;

                y = lowCutFilter[vi].processSample (y);
                y = toneFilter[vi].processSample (y);

                const float p = panDir[v] * w;
                // Equal-power pan: -1 maps to angle 0, all left; 0 to pi / 4, 0.707 on both sides;
                // 1 to pi / 2, all right.
                const float angle = (p + 1.0f) * pi * 0.25f;
                const float a = y * g * norm * gv;
                wetL += a * Sine::cosine (angle);
                wetR += a * Sine::sine (angle);

                if (i == numSamples - 1)
                {
                    pan[vi] = p;
                    delay[vi] = delayMs;
                    // The negated slope of the delay, since a growing delay lowers the pitch,
                    // divided by the factor that peakLog was scaled with.
                    cents[vi] = -(2.0f * pi * D)
                        * (0.6f * lfoRateA[vi] * Sine::cosine (2.0f * pi * pA) + 0.4f * lfoRateB[vi] * Sine::cosine (2.0f * pi * pB))
                        / 0.000578f;
                }
            }

            inPeak = std::max (inPeak, std::abs (mono));

            float outL = inL, outR = inR;
            if (! bypass)
            {
                // 1.4142135 makes up for the 0.707 of a centred pan, so such a voice comes through
                // at unit gain.
                outL = (1.4142135f * wetL + (dry ? inL : 0.0f)) * outGain;
                outR = (1.4142135f * wetR + (dry ? inR : 0.0f)) * outGain;
            }
            left[i] = outL;
            right[i] = outR;

            // The comparison is false for NaN and infinity, either of which would stick in the
            // held level.
            for (const float level : { std::abs (outL), std::abs (outR) })
                if (level <= std::numeric_limits<float>::max())
                    outPeak = std::max (outPeak, level);

            writePos = (writePos + 1) & (kSize - 1);
        }

        for (size_t v = 0; v < 4; ++v)
        {
            voiceCents[v] = cents[v];
            voiceDelayMs[v] = delay[v];
            // 99 lies outside the pan range and marks voices 2 and 3 as off, even while they are
            // still fading out.
            voicePan[v] = v >= 2 && ! (params.voices > 0.5f) ? 99.0f : pan[v];
        }

        const auto toDb = [] (float peak) { return peak > 0.0f ? std::max (20.0f * std::log10 (peak), -100.0f) : -100.0f; };
        // Rises at once and falls 1.5 dB per call, whatever the block length: a hold of -6 dB with
        // a -20 dB peak becomes -7.5 dB.
        outLevelHoldDb = std::max (outLevelHoldDb - 1.5f, toDb (outPeak));
        inLevelHoldDb = std::max (inLevelHoldDb - 1.5f, toDb (inPeak));
        outLevelDb = outLevelHoldDb;
        inLevelDb = inLevelHoldDb;
    }
};
