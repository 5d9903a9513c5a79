#pragma once

#include "UniqueTempFolder.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Points the home folder at a fresh, empty folder of its own for as long as
// it lives (HOME, and CFFIXED_USER_HOME for macOS's home lookup), with
// XDG_CONFIG_HOME unset, so whatever the code under test finds or remembers
// below the home folder (installed bundles, the window size) is the
// sandbox's and never the real user's. The variables are restored and the
// folder removed at the end.
class HomeSandbox
{
public:
    explicit HomeSandbox (const juce::String& prefix = "vx-home") : home (makeUniqueTempFolder (prefix))
    {
        for (const auto* name : kVariables)
        {
            if (const char* old = std::getenv (name))
                saved.emplace_back (name, std::string (old));
            else
                saved.emplace_back (name, std::nullopt);
        }
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("CFFIXED_USER_HOME", home.getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("XDG_CONFIG_HOME");
    }

    ~HomeSandbox()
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

    const juce::File home;

private:
    static constexpr const char* kVariables[] { "HOME", "CFFIXED_USER_HOME", "XDG_CONFIG_HOME" };
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;

    JUCE_DECLARE_NON_COPYABLE (HomeSandbox)
};
