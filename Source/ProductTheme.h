#pragma once

#include <juce_graphics/juce_graphics.h>

// The product's own accent next to the family's theme colours (Theme.h):
// the width knob and the voices panned to the right.
inline const juce::Colour kPurple { 0xffc77dffu };
