// A host started without a display (a render server, a validator, a batch job
// over ssh, a test run) has no DISPLAY. The plug-in must then find no X
// server at all, rather than guess ":0" and attach to whichever server holds
// it (and die with it when it stops).

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace
{
constexpr const char* kChildVariable = "VX_HEADLESS_DISPLAY_CHILD";
constexpr const char* kDisplayZeroSocket = "/tmp/.X11-unix/X0";

bool socketAnswers (const char* path)
{
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, path, sizeof (address.sun_path) - 1);
    const bool answers = ::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    ::close (fd);
    return answers;
}

// Stands in for an X server on display :0: it counts the connections made to
// it and closes each at once, so a client that connects fails quickly.
class DisplayZeroStandIn
{
public:
    DisplayZeroStandIn()
    {
        ::mkdir ("/tmp/.X11-unix", 01777);
        fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy (address.sun_path, kDisplayZeroSocket, sizeof (address.sun_path) - 1);
        if (fd < 0 || ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0
            || ::listen (fd, 8) != 0)
        {
            error = std::strerror (errno);
            return;
        }
        bound = true;
        acceptor = std::thread ([this] {
            for (;;)
            {
                const int client = ::accept (fd, nullptr, nullptr);
                if (client < 0 || stopping)
                {
                    if (client >= 0)
                        ::close (client);
                    return;
                }
                ++connections;
                ::close (client);
            }
        });
    }

    ~DisplayZeroStandIn()
    {
        if (bound)
        {
            stopping = true;
            socketAnswers (kDisplayZeroSocket); // wakes the acceptor
            acceptor.join();
            ::unlink (kDisplayZeroSocket);
        }
        if (fd >= 0)
            ::close (fd);
    }

    bool bound = false;
    std::string error;
    std::atomic<int> connections { 0 };

private:
    int fd = -1;
    std::atomic<bool> stopping { false };
    std::thread acceptor;
};

// Runs this test program again with DISPLAY unset, on the child test below.
int runChildWithoutDisplay()
{
    juce::ChildProcess child;
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName();
    ::unsetenv ("DISPLAY");
    ::setenv (kChildVariable, "1", 1);
    const bool started = child.start (juce::StringArray { self, "--gtest_filter=HeadlessDisplayChild.*" }, 0);
    ::unsetenv (kChildVariable);
    if (! started || ! child.waitForProcessToFinish (60000))
        return -1;
    return (int) child.getExitCode();
}
} // namespace

// The half that runs in the child: JUCE's windowing is asked for the screens,
// which opens its X connection. It must find none.
TEST (HeadlessDisplayChild, FindsNoScreens)
{
    if (std::getenv (kChildVariable) == nullptr)
        GTEST_SKIP() << "runs only as the child of HeadlessDisplay.NoDisplayIsGuessedWhenDisplayIsUnset";
    ASSERT_EQ (std::getenv ("DISPLAY"), nullptr);
    EXPECT_TRUE (juce::Desktop::getInstance().getDisplays().displays.isEmpty());
}

TEST (HeadlessDisplay, NoDisplayIsGuessedWhenDisplayIsUnset)
{
    if (std::getenv (kChildVariable) != nullptr)
        GTEST_SKIP();

    const char* const saved = std::getenv ("DISPLAY");
    const std::string savedDisplay = saved != nullptr ? saved : "";

    if (socketAnswers (kDisplayZeroSocket))
    {
        // A real X server holds :0 (a desktop): the child must not find its screens.
        EXPECT_EQ (runChildWithoutDisplay(), 0);
    }
    else
    {
        if (juce::File (kDisplayZeroSocket).exists())
            GTEST_SKIP() << kDisplayZeroSocket << " is a dead X server's socket: not ours to remove";
        DisplayZeroStandIn standIn;
        ASSERT_TRUE (standIn.bound) << "cannot listen on " << kDisplayZeroSocket << ": " << standIn.error;
        EXPECT_EQ (runChildWithoutDisplay(), 0);
        EXPECT_EQ (standIn.connections.load(), 0) << "the plug-in connected to display :0 without DISPLAY";
    }

    if (saved != nullptr)
        ::setenv ("DISPLAY", savedDisplay.c_str(), 1);
}
