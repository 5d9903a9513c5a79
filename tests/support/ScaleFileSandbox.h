#pragma once

#include "ScaledEditor.h"
#include "UniqueTempFolder.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Points the user's home folder at a fresh temporary folder of its own for as long as it
// lives, so that vx::uiScaleFile() (which JUCE resolves below the home folder)
// lands in the sandbox and tests never read or write the real user's file.
class ScaleFileSandbox
{
public:
    ScaleFileSandbox()
        : home (makeUniqueTempFolder ("vx-home"))
    {
        for (const auto* name : kHomeVariables)
        {
            if (const char* old = std::getenv (name))
                saved.emplace_back (name, std::string (old));
            else
                saved.emplace_back (name, std::nullopt);
            ::setenv (name, home.getFullPathName().toRawUTF8(), 1);
        }
    }

    ~ScaleFileSandbox()
    {
        for (const auto& [name, value] : saved)
        {
            if (value)
                ::setenv (name, value->c_str(), 1);
            else
                ::unsetenv (name);
        }
        home.deleteRecursively();
    }

    // False where the platform does not follow the home variable; callers then
    // skip instead of touching the real file.
    bool isolated() const { return vx::uiScaleFile().isAChildOf (home); }

    void store (const juce::String& text) const
    {
        const auto file = vx::uiScaleFile();
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
    }

    const juce::File home;

private:
    // HOME for Linux, CFFIXED_USER_HOME for macOS's home lookup.
    static constexpr const char* kHomeVariables[] { "HOME", "CFFIXED_USER_HOME" };
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;

    JUCE_DECLARE_NON_COPYABLE (ScaleFileSandbox)
};
