// The remembered window size against a hostile file system, with the complete
// product window: garbage and huge files, files that cannot be read, a folder
// that cannot be written, and two open windows pressing in turn. Never a crash;
// what cannot be read means 100 %; the last press written is what the next
// window opens with. The scale file lives in a sandboxed home folder.

#include "Processor.h"
#include "ScaleFileSandbox.h"
#include "ScaledEditor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>

namespace
{
constexpr int kWidthAt100 = 676, kWidthAt85 = 575, kWidthAt75 = 507;

class ScaleFileRobustness : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! sandbox.isolated())
            GTEST_SKIP() << "the scale file cannot be moved away from the real user folder here";
    }

    void TearDown() override
    {
        // Give back write permission so the sandbox can be removed.
        if (sandbox.isolated())
            ::chmod (folder().getFullPathName().toRawUTF8(), 0755);
    }

    std::unique_ptr<juce::AudioProcessorEditor> openWindow() { return std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditor()); }

    static void press (juce::AudioProcessorEditor& window)
    {
        for (auto* child : window.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getTooltip() == "Window size")
                return button->onClick();
        FAIL() << "no size button";
    }

    static juce::File file() { return vx::uiScaleFile(); }
    static juce::File folder() { return vx::uiScaleFile().getParentDirectory(); }

    static void storeBytes (const std::string& bytes)
    {
        ASSERT_TRUE (folder().createDirectory().wasOk());
        ASSERT_TRUE (file().replaceWithData (bytes.data(), bytes.size()));
    }

    // The width a newly opened window takes for what the file holds now, read
    // the way the rules say, or 676 when this process cannot read the file.
    static int widthForFileOnDisk()
    {
        if (! file().existsAsFile() || ::access (file().getFullPathName().toRawUTF8(), R_OK) != 0)
            return kWidthAt100;
        const auto percent = std::atoi (file().loadFileAsString().trim().toRawUTF8());
        return percent == 85 ? kWidthAt85 : percent == 75 ? kWidthAt75 : kWidthAt100;
    }

    ScaleFileSandbox sandbox;
    DoublerProcessor processor;
};

std::string randomBytes (size_t count, unsigned seed)
{
    std::mt19937 rng (seed);
    std::string bytes (count, '\0');
    for (auto& b : bytes)
        b = (char) (rng() & 0xff);
    bytes[0] = '\xff'; // no leading digit by chance
    return bytes;
}

struct ContentCase
{
    const char* what;
    std::string bytes;
    int expectedWidth;
};

std::vector<ContentCase> contentCases()
{
    constexpr size_t tenMegabytes = 10u * 1024u * 1024u;
    return {
        { "binary garbage", randomBytes (4096, 1), kWidthAt100 },
        { "zero bytes", std::string (64, '\0'), kWidthAt100 },
        { "75 then binary garbage", "75" + randomBytes (256, 2), kWidthAt75 },
        { "10 MB of garbage", randomBytes (tenMegabytes, 3), kWidthAt100 },
        { "10 MB of digits", std::string (tenMegabytes, '8'), kWidthAt100 },
        { "85 after 10 MB of white space", std::string (tenMegabytes, ' ') + "85", kWidthAt85 },
    };
}
} // namespace

TEST_F (ScaleFileRobustness, AnyContentOpensAtTheScaleItsLeadingNumberNamesAndPressesReplaceItWhole)
{
    for (const auto& c : contentCases())
    {
        SCOPED_TRACE (c.what);
        storeBytes (c.bytes);

        auto window = openWindow();
        EXPECT_EQ (window->getWidth(), c.expectedWidth);

        // A press writes the next size over whatever was there, nothing more.
        press (*window);
        const auto written = file().loadFileAsString();
        EXPECT_TRUE (written == "100" || written == "85" || written == "75") << written.substring (0, 40);
        EXPECT_EQ (openWindow()->getWidth(), window->getWidth());
    }
}

// Files the process cannot read at all count as missing.
TEST_F (ScaleFileRobustness, UnreadableFilesMeanFullSize)
{
    ASSERT_TRUE (folder().createDirectory().wasOk());

    // A link to itself: opening it fails for every user.
    ASSERT_EQ (::symlink (file().getFullPathName().toRawUTF8(), file().getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (openWindow()->getWidth(), kWidthAt100);
    ASSERT_TRUE (file().deleteFile());

    // No read permission (a privileged user reads it anyway, and then gets
    // what it holds).
    storeBytes ("75");
    ASSERT_EQ (::chmod (file().getFullPathName().toRawUTF8(), 0), 0);
    EXPECT_EQ (openWindow()->getWidth(), widthForFileOnDisk());
}

// A folder without write permission: the window still rescales, and whatever
// ends up on disk is a whole choice that the next window follows.
TEST_F (ScaleFileRobustness, ReadOnlyFolderStillRescalesAndNeverLeavesAHalfWrittenFile)
{
    for (const bool withFile : { false, true })
    {
        SCOPED_TRACE (withFile ? "file present" : "no file");
        ::chmod (folder().getFullPathName().toRawUTF8(), 0755);
        file().deleteFile();
        if (withFile)
            storeBytes ("85");
        else
            ASSERT_TRUE (folder().createDirectory().wasOk());
        ASSERT_EQ (::chmod (folder().getFullPathName().toRawUTF8(), 0555), 0);

        auto window = openWindow();
        const auto before = window->getWidth();
        EXPECT_EQ (before, withFile ? kWidthAt85 : kWidthAt100);

        press (*window);
        EXPECT_EQ (window->getWidth(), withFile ? kWidthAt75 : kWidthAt85);
        EXPECT_EQ (openWindow()->getWidth(), widthForFileOnDisk());
        EXPECT_EQ (folder().findChildFiles (juce::File::findFilesAndDirectories, false).size(), file().exists() ? 1 : 0)
            << "a temporary file was left behind";
    }
}

// Two open windows share the one file: each keeps its own size, and the last
// press written is what the next window opens with.
TEST_F (ScaleFileRobustness, TwoWindowsPressingInTurnLastWriteWins)
{
    auto a = openWindow();
    auto b = openWindow();

    struct Step
    {
        juce::AudioProcessorEditor* window;
        int widthA, widthB, nextWindow;
    };
    const Step steps[] {
        { a.get(), kWidthAt85, kWidthAt100, kWidthAt85 },
        { a.get(), kWidthAt75, kWidthAt100, kWidthAt75 },
        { b.get(), kWidthAt75, kWidthAt85, kWidthAt85 },  // b's choice replaces a's later one
        { a.get(), kWidthAt100, kWidthAt85, kWidthAt100 },
        { b.get(), kWidthAt100, kWidthAt75, kWidthAt75 },
    };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        SCOPED_TRACE ("press " + std::to_string (i + 1));
        press (*steps[i].window);
        EXPECT_EQ (a->getWidth(), steps[i].widthA);
        EXPECT_EQ (b->getWidth(), steps[i].widthB);
        EXPECT_EQ (openWindow()->getWidth(), steps[i].nextWindow);
    }
}
