#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The processor's saved state: a binary XML blob (JUCE's header, then one
// line of XML) whose root is the parameter tree, <VXDoubler> with one <PARAM>
// per parameter. A blob comes from a project file that may hold any bytes,
// so it is checked before anything reads it; the processor, the CLAP's state
// check and the renderer's state files all read states through here.
namespace savedstate
{
// Type of the parameter tree and root tag of the saved state.
inline constexpr const char* kType = "VXDoubler";

// Reads a saved state blob by the rules the processor restores by: the binary
// XML header, text in the plain XML the processor writes (UTF-8, no DTD or
// entities but XML's predefined and numeric ones, checked before it is
// parsed), the root kType (in any letter case), no repeated attribute and
// only finite values. On failure says why and leaves `state` empty.
juce::Result read (const void* data, int sizeInBytes, std::unique_ptr<juce::XmlElement>& state);
} // namespace savedstate
