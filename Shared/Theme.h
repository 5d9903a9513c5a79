#pragma once

#include <juce_graphics/juce_graphics.h>

// The product family's palette. Namespace-scope const objects have internal
// linkage, so every translation unit that includes this header gets its own
// copy of identical values and no symbol clashes at link time.
namespace vx
{
const juce::Colour kBg { 0xff10131cu };    // window background, text on lit buttons
const juce::Colour kPanel { 0xff181d2au }; // panels, button faces, combo boxes, knob track
const juce::Colour kCyan { 0xff19f0d8u };  // accent: value arcs, outlines, highlights
const juce::Colour kCream { 0xfff7ecd2u }; // text, knob pointer, flat-button outline
const juce::Colour kBlue { 0xff3d8bffu };  // lit bypass and power buttons
} // namespace vx
