#pragma once

#include "Doubler.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstddef>
#include <string_view>

// The doubler's host parameters, one row each, in host order. The processor's
// parameter tree, its raw-value pointers and values in force, the renderer's
// help and the tests' loops over every parameter are all made from this
// table; a new parameter is one row here plus its engine code (and its place
// in the editor's layout). ProcessorTests pins every row literally.
namespace parameters
{
struct Row
{
    const char* id;                     // stored in saved states: never renamed
    const char* name;                   // what hosts show
    std::array<const char*, 2> choices; // a choice parameter's items, or none
    float min, max, step, skew;         // a number's range (a choice's is its index)
    float defaultValue;                 // a number's value, or a choice's index
    const char* unit;
    float engine::DoublerParameters::*engineValue; // where the engine reads it (a choice as its index)
    juce::String (*meaning)();                     // what it does, a line of the renderer's help

    constexpr bool isChoice() const { return choices[0] != nullptr; }
};

using engine::DoublerParameters;

// The doubler's fixed numbers as a user hears them: each double is delayed by
// a base delay plus its share of the timing range, and its pitch swings by up
// to the detune depth at 100 %.
juce::String detuneMeaning();
juce::String timingMeaning();

// The skew of "lowcut" puts its 150 Hz default at the middle of the control's travel.
// clang-format off
inline constexpr std::array<Row, 9> kAll { {
    { "bypass", "Bypass", { "Active", "Bypass" }, 0, 1, 1, 1, 0, "", &DoublerParameters::bypass,
      [] { return juce::String ("Bypass passes the input through unchanged"); } },
    { "voices", "Voices", { "2 Voices", "4 Voices" }, 0, 1, 1, 1, 0, "", &DoublerParameters::voices,
      [] { return juce::String ("the number of doubles added to the input"); } },
    { "detune", "Detune", {}, 0, 100, 1, 1, 40, "%", &DoublerParameters::detune,
      detuneMeaning },
    { "timing", "Timing", {}, 0, 100, 1, 1, 35, "%", &DoublerParameters::timing,
      timingMeaning },
    { "width", "Width", {}, 0, 100, 1, 1, 100, "%", &DoublerParameters::width,
      [] { return juce::String ("stereo spread of the doubles: 0 % centre, 100 % hard left and right"); } },
    { "lowcut", "Low Cut", {}, 20, 800, 1, 0.3868528f, 150, "Hz", &DoublerParameters::lowcut,
      [] { return juce::String ("high-pass corner for the doubles only (the dry signal keeps its lows)"); } },
    { "doubles", "Doubles", {}, -24, 6, 0.1f, 1, -4, "dB", &DoublerParameters::doubles,
      [] { return juce::String ("level of the doubles"); } },
    { "dry", "Dry", { "Off", "On" }, 0, 1, 1, 1, 1, "", &DoublerParameters::dry,
      [] { return juce::String ("On mixes the unprocessed input with the doubles"); } },
    { "out", "Output", {}, -24, 12, 0.1f, 1, 0, "dB", &DoublerParameters::out,
      [] { return juce::String ("level of the whole output"); } },
} };
// clang-format on

inline constexpr std::size_t kCount = kAll.size();

// A row's place in the table, at compile time: indexOf ("voices").
constexpr std::size_t indexOf (std::string_view id)
{
    for (std::size_t i = 0; i < kCount; ++i)
        if (id == kAll[i].id)
            return i;
    return kCount;
}

// The IDs in host order.
constexpr std::array<const char*, kCount> ids()
{
    std::array<const char*, kCount> all {};
    for (std::size_t i = 0; i < kCount; ++i)
        all[i] = kAll[i].id;
    return all;
}

// The processor's parameter tree, one parameter per row.
juce::AudioProcessorValueTreeState::ParameterLayout layout();

// What a parameter does, in a line of the renderer's help (empty for an ID
// not in the table).
juce::String meaning (const juce::String& id);
} // namespace parameters
