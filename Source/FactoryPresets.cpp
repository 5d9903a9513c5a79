/*
 * Turns the embedded preset texts into a list of presets that can be looked up by name and applied
 * to a processor. The first request for the list reads the embedded files, sorts them by file name
 * and parses each one; later requests share that same list. Parsing checks only the keys and their
 * completeness and keeps the values as text, so a bad value first shows when a preset is applied.
 */
#include "FactoryPresets.h"

#include "FactoryPresetFiles.h"
#include "ParameterAssignment.h"
#include "Parameters.h"

#include <algorithm>

namespace factorypresets
{
namespace
{
// "01-tight-vocal-double.preset" -> "tight-vocal-double"
juce::String idFromFileName (const juce::String& fileName)
{
    auto stem = juce::File::createFileWithoutCheckingPath (fileName).getFileNameWithoutExtension();
    // The digits go only when a '-' follows them: "01-tight" loses three characters, while "2024"
    // or "80s-lead" stays whole.
    const auto number = stem.initialSectionContainingOnly ("0123456789");
    if (number.isNotEmpty() && stem.substring (number.length()).startsWithChar ('-'))
        stem = stem.substring (number.length() + 1);
    return stem;
}

int parameterIndex (const juce::String& key)
{
    for (std::size_t i = 0; i < parameters::kCount; ++i)
        if (key == parameters::kAll[i].id)
            return (int) i;
    return -1;
}

std::vector<Preset> readBuiltIn()
{
    struct File
    {
        juce::String name;
        juce::String text;
    };
    std::vector<File> files;
    for (int i = 0; i < FactoryPresetFiles::namedResourceListSize; ++i)
    {
        int size = 0;
        const auto* data = FactoryPresetFiles::getNamedResource (FactoryPresetFiles::namedResourceList[i], size);
        files.push_back ({ FactoryPresetFiles::originalFilenames[i], juce::String::fromUTF8 (data, size) });
    }
    // Names compare as text, so order numbers need equal width: "10-x" would sort before "9-x".
    std::sort (files.begin(), files.end(), [] (const File& a, const File& b) { return a.name < b.name; });

    std::vector<Preset> presets;
    for (const auto& file : files)
    {
        Preset preset;
        const auto result = parse (file.name, file.text, preset);
        // The preset tests read every file; a file that fails is left out.
        jassert (result.wasOk());
        if (result.wasOk())
            presets.push_back (std::move (preset));
    }
    return presets;
}
} // namespace

juce::Result parse (const juce::String& fileName, const juce::String& text, Preset& preset)
{
    // Anything the caller's preset held is dropped first. After a failure it holds whatever was
    // read up to that point, so use it only when the result is ok.
    preset = {};
    preset.id = idFromFileName (fileName);
    std::array<bool, parameters::kCount> given {};

    const auto fail = [&] (const juce::String& why) { return juce::Result::fail (fileName + ": " + why); };

    juce::StringArray lines;
    lines.addLines (text);
    for (int n = 0; n < lines.size(); ++n)
    {
        const auto line = lines[n].trim();
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        // Blank and comment lines count too, so the number matches the file as an editor shows it.
        const auto where = "line " + juce::String (n + 1) + ": ";
        if (! line.containsChar ('='))
            return fail (where + "expected \"key = value\"");

        // Only the first '=' splits the line: "about = a = b" gives the value "a = b".
        const auto key = line.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = line.fromFirstOccurrenceOf ("=", false, false).trim();

        if (key == "name" || key == "category" || key == "about")
        {
            auto& field = key == "name" ? preset.name : key == "category" ? preset.category
                                                                          : preset.about;
            if (field.isNotEmpty())
                return fail (where + key + " is given twice");
            field = value;
            continue;
        }

        const auto index = parameterIndex (key);
        if (index < 0)
            return fail (where + "unknown key '" + key + "'");
        if (given[(std::size_t) index])
            return fail (where + key + " is given twice");
        given[(std::size_t) index] = true;
        // Rebuilt without the spaces around '=', so "key = 3" is stored as "key=3".
        preset.settings.add (key + "=" + value);
    }

    if (preset.name.isEmpty())
        return fail ("no name");
    if (preset.category.isEmpty())
        return fail ("no category");
    for (std::size_t i = 0; i < parameters::kCount; ++i)
        if (! given[i])
            return fail (juce::String ("no value for ") + parameters::kAll[i].id);

    return juce::Result::ok();
}

const std::vector<Preset>& all()
{
    // Built once, on the first call, and never changed afterwards, so the pointers find() returns
    // stay valid.
    static const auto presets = readBuiltIn();
    return presets;
}

const Preset* find (const juce::String& name)
{
    for (const auto& preset : all())
        if (preset.name.equalsIgnoreCase (name.trim()))
            return &preset;
    return nullptr;
}

juce::Result apply (const Preset& preset, juce::AudioProcessor& processor)
{
    // Stops at the first refusal; settings already passed on are not rolled back here.
    for (const auto& setting : preset.settings)
        if (const auto result = parameters::applyParameterAssignment (processor, setting); result.failed())
            return juce::Result::fail ("preset \"" + preset.name + "\": " + result.getErrorMessage());
    return juce::Result::ok();
}

juce::String listing()
{
    juce::String text;
    for (const auto& preset : all())
        text << preset.name << "\t" << preset.category << "\n";
    return text;
}
} // namespace factorypresets
