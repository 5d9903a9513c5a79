#pragma once

#include "HomeSandbox.h"
#include "ScaledEditor.h"

#include <juce_core/juce_core.h>

// A home sandbox for the window's scale file: vx::uiScaleFile() (which JUCE
// resolves below the home folder) lands in it, so tests never read or write
// the real user's file.
class ScaleFileSandbox : public HomeSandbox
{
public:
    // False where the platform does not follow the home variable; callers then
    // skip instead of touching the real file.
    bool isolated() const { return vx::uiScaleFile().isAChildOf (home); }

    void store (const juce::String& text) const
    {
        const auto file = vx::uiScaleFile();
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
    }
};
