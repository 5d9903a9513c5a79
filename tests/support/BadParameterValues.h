#pragma once

#include "OfflineProcessing.h"
#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

// A host that sends NaN or an infinity as a parameter's normalised value, for a
// few blocks, and then the value it had before: the rows and the renders the
// in-process and the hosted tests share.
namespace badvalues
{
struct Row
{
    const char* id;
    float normalised; // what the host sends
    const char* name;
};

inline constexpr auto kParameterIds = parameters::ids();

// Every parameter with NaN, +inf and -inf.
inline std::vector<Row> rows()
{
    std::vector<Row> all;
    for (const auto* id : kParameterIds)
    {
        all.push_back ({ id, std::numeric_limits<float>::quiet_NaN(), "NaN" });
        all.push_back ({ id, std::numeric_limits<float>::infinity(), "+inf" });
        all.push_back ({ id, -std::numeric_limits<float>::infinity(), "-inf" });
    }
    return all;
}

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr int kBlocks = 80;   // about 0.93 s
constexpr int kBadFrom = 10;  // the bad value arrives before this block
constexpr int kBackFrom = 14; // and the value before it from this block on

inline juce::AudioBuffer<float> input() { return offline::makeSignal (2, kBlocks * kBlock, kRate); }

// The normalised value each render starts from: away from the default, so
// that "the value before" is not the default by chance; "bypass" stays
// Active and "dry" On, which would hide the doubles.
inline float startValue (const juce::String& id)
{
    if (id == "bypass")
        return 0.0f;
    if (id == "voices" || id == "dry")
        return 1.0f;
    return 0.3f;
}

// Renders the input through `processor` in blocks, the parameter `id` at its
// start value. With `bad`, the parameter gets `bad->normalised` before block
// kBadFrom and its start value back before block kBackFrom; `whileBad` runs
// after the first block with the bad value (e.g. to save the state then).
inline juce::AudioBuffer<float> render (juce::AudioProcessor& processor, juce::AudioProcessorParameter& param,
                                        const char* id, const Row* bad, std::function<void()> whileBad = {})
{
    const float before = startValue (id);
    std::vector<offline::ParameterChange> changes;
    changes.push_back ({ 0, [&param, before] { param.setValueNotifyingHost (before); } });
    if (bad != nullptr)
    {
        // Set and announced as the format wrappers (and JUCE's own hosting)
        // pass a host's value on: setValueNotifyingHost now drops a NaN or an
        // infinity before it is set, which would leave nothing to test.
        changes.push_back ({ kBadFrom * kBlock, [&param, bad] {
                                param.setValue (bad->normalised);
                                param.sendValueChangedMessageToListeners (bad->normalised);
                            } });
        if (whileBad)
            changes.push_back ({ (kBadFrom + 1) * kBlock, whileBad });
        changes.push_back ({ kBackFrom * kBlock, [&param, before] { param.setValueNotifyingHost (before); } });
    }
    return offline::processInBlocks (processor, input(), kRate, kBlock, 0, changes);
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;
    return true;
}

// The largest difference between two renders from sample `from` on.
inline float differenceFrom (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from)
{
    const int n = a.getNumSamples() - from;
    juce::AudioBuffer<float> tailA (a.getNumChannels(), n), tailB (b.getNumChannels(), n);
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
    {
        tailA.copyFrom (channel, 0, a, channel, from, n);
        tailB.copyFrom (channel, 0, b, channel, from, n);
    }
    return offline::maxDifference (tailA, tailB);
}

// The value in force while the host's value is bad: the one from before,
// which the parameter keeps.
inline float valueWhileBad (juce::RangedAudioParameter& param, const Row& row)
{
    return param.convertFrom0to1 (startValue (row.id));
}
} // namespace badvalues
