#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>
#include <stdlib.h>
#include <string>

// A new, empty folder in the temporary directory that belongs to the caller
// alone: mkdtemp picks the name and makes the folder in one step. ctest runs
// each test in a process of its own, side by side, and a name that merely did
// not exist a moment ago (File::getNonexistentChildFile) was handed to two
// of them at once, so one test read the file the other had written.
inline juce::File makeUniqueTempFolder (const juce::String& prefix)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (prefix + "-XXXXXX")
                       .getFullPathName()
                       .toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("cannot make a temporary folder like " + pattern);
    return juce::File (juce::String::fromUTF8 (pattern.c_str()));
}
