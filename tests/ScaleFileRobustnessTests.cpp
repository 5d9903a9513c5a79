// The remembered window size against a hostile file system, with the complete
// product window: garbage and huge files, files that cannot be read, a folder
// that cannot be written, and two open windows pressing in turn. Never a crash;
// what cannot be read means 100 %; the last press written is what the next
// window opens with. The scale file lives in a sandboxed home folder.

#include "Processor.h"
#include "ScaleFileSandbox.h"
#include "ScaledEditor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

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
    // the way the rules say, or 676 when it is no regular file or this process
    // cannot read it.
    static int widthForFileOnDisk()
    {
        struct stat info = {};
        const auto path = file().getFullPathName().toStdString();
        if (::stat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode) || ::access (path.c_str(), R_OK) != 0)
            return kWidthAt100;
        std::ifstream in (path, std::ios::binary);
        char firstBytes[65] {};
        in.read (firstBytes, 64);
        const auto percent = std::atoi (firstBytes);
        return percent == 85 ? kWidthAt85 : percent == 75 ? kWidthAt75
                                                          : kWidthAt100;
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
        // Only the first few bytes are read: a number behind a long run of
        // anything is not seen.
        { "85 after 10 MB of white space", std::string (tenMegabytes, ' ') + "85", kWidthAt100 },
        { "85 after a little white space", " \t\r\n85\n", kWidthAt85 },
        { "85 with a plus sign", "+85", kWidthAt85 },
        { "75 after a UTF-8 byte order mark", "\xef\xbb\xbf"
                                              "75",
          kWidthAt75 },
        { "minus 85", "-85", kWidthAt100 },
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
        { b.get(), kWidthAt75, kWidthAt85, kWidthAt85 }, // b's choice replaces a's later one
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

namespace
{
// Turns a window that blocks on a FIFO into a failed test instead of a hung
// one: when the guard is not dismissed within a minute, it opens the FIFO for
// writing and closes it again, which ends a reader's wait in open().
class FifoHangGuard final
{
public:
    explicit FifoHangGuard (std::string fifoPath)
        : watcher ([this, path = std::move (fifoPath)] {
              std::unique_lock lock (mutex);
              if (! dismissed.wait_for (lock, std::chrono::minutes (1), [this] { return done; }))
              {
                  fired = true;
                  if (const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
                      ::close (fd);
              }
          })
    {
    }

    ~FifoHangGuard() { dismiss(); }

    // True when the guard had to release a blocked reader.
    bool dismiss()
    {
        {
            const std::lock_guard lock (mutex);
            done = true;
        }
        dismissed.notify_all();
        if (watcher.joinable())
            watcher.join();
        return fired;
    }

private:
    std::mutex mutex;
    std::condition_variable dismissed;
    bool done = false;
    bool fired = false;
    std::thread watcher;
};

struct SpecialFileCase
{
    const char* what;
    std::function<bool (const std::string& path, const juce::File& elsewhere)> place;
};

std::vector<SpecialFileCase> specialFileCases()
{
    return {
        { "a FIFO", [] (const std::string& path, const juce::File&) { return ::mkfifo (path.c_str(), 0600) == 0; } },
        { "a link to a FIFO", [] (const std::string& path, const juce::File& elsewhere) {
             const auto fifo = elsewhere.getChildFile ("fifo").getFullPathName().toStdString();
             return ::mkfifo (fifo.c_str(), 0600) == 0 && ::symlink (fifo.c_str(), path.c_str()) == 0;
         } },
        { "a link to /dev/zero", [] (const std::string& path, const juce::File&) { return ::symlink ("/dev/zero", path.c_str()) == 0; } },
        { "a link to /dev/urandom", [] (const std::string& path, const juce::File&) { return ::symlink ("/dev/urandom", path.c_str()) == 0; } },
        { "a folder", [] (const std::string& path, const juce::File&) { return ::mkdir (path.c_str(), 0700) == 0; } },
    };
}
} // namespace

// Anything but a regular file at the path means 100 %: opening a window never
// blocks on it (a FIFO) or reads without end (a device), and a press still
// rescales the window and replaces what is there without opening it.
TEST_F (ScaleFileRobustness, SpecialFilesAtThePathMeanFullSizeAndNeverBlock)
{
    const auto elsewhere = sandbox.home.getChildFile ("elsewhere");
    for (const auto& c : specialFileCases())
    {
        SCOPED_TRACE (c.what);
        file().deleteRecursively();
        elsewhere.deleteRecursively();
        ASSERT_TRUE (folder().createDirectory().wasOk());
        ASSERT_TRUE (elsewhere.createDirectory().wasOk());
        const auto path = file().getFullPathName().toStdString();
        ASSERT_TRUE (c.place (path, elsewhere));

        FifoHangGuard guard (path);
        auto window = openWindow();
        EXPECT_EQ (window->getWidth(), kWidthAt100);

        press (*window);
        EXPECT_EQ (window->getWidth(), kWidthAt85);
        EXPECT_FALSE (guard.dismiss()) << "a window blocked on the file until a writer came";

        EXPECT_EQ (openWindow()->getWidth(), widthForFileOnDisk());
        EXPECT_EQ (folder().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1)
            << "a temporary file was left behind";
    }
}
