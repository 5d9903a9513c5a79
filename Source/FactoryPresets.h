#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// The factory presets: one file each in presets/, built into the program.
// A file is "key = value" lines ('#' starts a comment): the preset's name,
// category and a line about what it is for, then all nine parameters, each
// as `zuvozez render --set ID=VALUE` reads it. Every format's preset files
// (LV2 presets, VST3 .vstpreset files) and the CLAP's preset list are made
// from these.
namespace factorypresets
{
struct Preset
{
    juce::String id;            // from the file name, without its order number: "tight-vocal-double"
    juce::String name;          // what hosts list: "Tight Vocal Double"
    juce::String category;      // "Vocals", "Guitars", ...
    juce::String about;         // one line: what it is for
    juce::StringArray settings; // "ID=VALUE", one per parameter, in the file's order
};

// Reads one preset file. Refuses a file without a name or category, with a
// line that is not "key = value", an unknown key, a parameter given twice or
// one left out; the values themselves are checked by apply().
juce::Result parse (const juce::String& fileName, const juce::String& text, Preset& preset);

// The built-in presets, in their files' order (the order number in the name).
const std::vector<Preset>& all();

// The built-in preset with this name, in any letter case; null if none.
const Preset* find (const juce::String& name);

// Sets every parameter as the preset gives it, through the processor's
// parameters as a host's automation would. On a refusal (a value out of
// range, an unknown choice) names the preset and the setting.
juce::Result apply (const Preset& preset, juce::AudioProcessor& processor);

// The names, one a line with the category after a tab, for --list-presets.
juce::String listing();
} // namespace factorypresets
