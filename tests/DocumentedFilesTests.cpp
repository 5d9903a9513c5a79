// Where the user's files live, as the README and the Standalone's manual page
// tell a user to look for them: each names the path the code uses, with and
// without XDG_CONFIG_HOME set (JUCE's folders do not follow it, and the
// documents say so).

#include "ScaleFileSandbox.h"
#include "ScaledEditor.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{
const juce::File kSourceDir { VX_SOURCE_DIR };

// The text a reader sees: roff's escaped hyphens as plain ones.
juce::String readableText (const juce::String& relativePath)
{
    const auto file = kSourceDir.getChildFile (relativePath);
    EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
    return file.loadFileAsString().replace ("\\-", "-");
}

// XDG_CONFIG_HOME as given (or unset) while it lives.
class ScopedXdgConfigHome
{
public:
    explicit ScopedXdgConfigHome (const std::optional<std::string>& value)
    {
        if (const char* old = std::getenv (kName))
            saved = old;
        if (value)
            ::setenv (kName, value->c_str(), 1);
        else
            ::unsetenv (kName);
    }

    ~ScopedXdgConfigHome()
    {
        if (saved)
            ::setenv (kName, saved->c_str(), 1);
        else
            ::unsetenv (kName);
    }

private:
    static constexpr const char* kName = "XDG_CONFIG_HOME";
    std::optional<std::string> saved;
};
} // namespace

TEST (DocumentedFiles, TheWindowSizeFileIsWhereTheReadmeAndTheManualPageSay)
{
    ScaleFileSandbox sandbox;
    if (! sandbox.isolated())
        GTEST_SKIP() << "the scale file cannot be moved away from the real user folder here";

    const auto otherConfig = sandbox.home.getChildFile ("elsewhere").getFullPathName().toStdString();
    for (const auto& xdg : { std::optional<std::string> {}, std::optional<std::string> { otherConfig } })
    {
        SCOPED_TRACE (xdg ? "XDG_CONFIG_HOME=" + *xdg : std::string ("XDG_CONFIG_HOME unset"));
        ScopedXdgConfigHome scopedXdg (xdg);

        const auto used = "~/" + vx::uiScaleFile().getRelativePathFrom (sandbox.home);
        for (const auto* document : { "README.md", "packaging/man/vo-zuvozez.1" })
        {
            SCOPED_TRACE (document);
            const auto text = readableText (document);
            EXPECT_TRUE (text.contains (used)) << "the code uses " << used;
            EXPECT_TRUE (text.contains ("XDG_CONFIG_HOME")) << "say that XDG_CONFIG_HOME does not move it";
        }
    }
}
