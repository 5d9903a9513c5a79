// The CLAP's editor embedded in a host window through the GUI extension, on
// a real X server (ctest runs these under tools/with-x-server.sh; without
// a display they are skipped): its size, the size button resizing the host's
// window, and closing and reopening.

#include "ClapHost.h"
#include "ClapTestSupport.h"
#include "HomeSandbox.h"
#include "XClick.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <limits>

namespace
{
using namespace std::chrono_literals;

// The file the editor keeps its size in, found wherever below the sandbox's
// home it was written.
juce::String storedSize (const HomeSandbox& sandbox)
{
    const auto found = sandbox.home.findChildFiles (juce::File::findFiles, true, "window-size.txt");
    return found.size() == 1 ? found[0].loadFileAsString().trim() : juce::String ("(" + juce::String (found.size()) + " files)");
}

struct Size
{
    int width = 0, height = 0;
    bool operator== (const Size& other) const { return width == other.width && height == other.height; }
};

std::ostream& operator<< (std::ostream& os, const Size& s) { return os << s.width << "x" << s.height; }

class ClapEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display (ctest runs these under tools/with-x-server.sh)";

        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr);
        instance = std::make_unique<claphost::Instance> (clapLibrary(), host, kClapId);
        gui = instance->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
        ASSERT_NE (gui, nullptr);

        // The host's window follows the editor's requests once it exists.
        host.onResizeRequest = [this] (uint32_t width, uint32_t height) {
            if (parent == 0)
                return true;
            XResizeWindow (display, parent, width, height);
            XSync (display, False);
            return true;
        };
    }

    void TearDown() override
    {
        instance.reset();
        if (parent != 0)
            XDestroyWindow (display, parent);
        if (display != nullptr)
            XCloseDisplay (display);
    }

    const clap_plugin_t* plugin() const { return instance->plugin; }

    void runFor (std::chrono::milliseconds duration) { host.runEventLoop (plugin(), duration); }

    // Opens the editor as a host embeds it: create, size the host's own
    // window to the editor, hand it over as the parent, show.
    Size open()
    {
        EXPECT_TRUE (gui->create (plugin(), CLAP_WINDOW_API_X11, false));
        gui->set_scale (plugin(), 1.0);
        uint32_t width = 0, height = 0;
        EXPECT_TRUE (gui->get_size (plugin(), &width, &height));

        if (parent == 0)
        {
            parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, width, height, 0, 0, 0);
            XStoreName (display, parent, "CLAP host window");
            XMapWindow (display, parent);
        }
        else
        {
            XResizeWindow (display, parent, width, height);
        }
        XSync (display, False);

        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        EXPECT_TRUE (gui->set_parent (plugin(), &window));
        EXPECT_TRUE (gui->show (plugin()));
        runFor (600ms);
        return { (int) width, (int) height };
    }

    void close()
    {
        gui->hide (plugin());
        gui->destroy (plugin());
        runFor (200ms);
    }

    static Size sizeOf (Display* d, Window w)
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (d, w, &attributes);
        return { attributes.width, attributes.height };
    }

    // The plug-in's windows inside the host's window.
    std::vector<Window> embedded() const
    {
        Window root = 0, parentOfParent = 0, *children = nullptr;
        unsigned int count = 0;
        XQueryTree (display, parent, &root, &parentOfParent, &children, &count);
        std::vector<Window> result (children, children + count);
        if (children != nullptr)
            XFree (children);
        return result;
    }

    // A left click at (x, y) of the embedded window, as the X server delivers it.
    void click (Window target, int x, int y)
    {
        sendLeftClick (display, target, x, y, [this] { runFor (150ms); });
    }

    // Clicks the size button at the top right of the editor's bar.
    void clickSizeButton (Size editorSize)
    {
        const auto windows = embedded();
        ASSERT_EQ (windows.size(), 1u);
        click (windows[0], editorSize.width - 28, 13);
        runFor (400ms);
    }

    HomeSandbox sandbox { "vx-clap-home" };
    Display* display = nullptr;
    Window parent = 0;
    claphost::Host host;
    std::unique_ptr<claphost::Instance> instance;
    const clap_plugin_gui_t* gui = nullptr;
};
} // namespace

TEST_F (ClapEditor, EmbedsInTheHostsX11WindowAtItsSize)
{
    EXPECT_TRUE (gui->is_api_supported (plugin(), CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (plugin(), CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (gui->is_api_supported (plugin(), CLAP_WINDOW_API_WAYLAND, false));

    const auto size = open();
    EXPECT_EQ (size, (Size { 676, 534 }));
    EXPECT_FALSE (gui->can_resize (plugin()));

    const auto windows = embedded();
    ASSERT_EQ (windows.size(), 1u);
    EXPECT_EQ (sizeOf (display, windows[0]), (Size { 676, 534 }));
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, windows[0], &attributes);
    EXPECT_EQ (attributes.map_state, IsViewable);
    close();
    EXPECT_TRUE (embedded().empty());
}

TEST_F (ClapEditor, SizeButtonResizesTheHostWindowAndReopensAtTheChosenSize)
{
    auto size = open();
    ASSERT_EQ (size, (Size { 676, 534 }));

    // 100 % -> 85 % -> 75 % -> 100 %: each step asks the host to resize.
    const std::vector<std::pair<Size, const char*>> steps {
        { { 575, 458 }, "85" },
        { { 507, 407 }, "75" },
        { { 676, 534 }, "100" },
    };
    for (const auto& [expected, stored] : steps)
    {
        SCOPED_TRACE (stored);
        const auto requests = host.resizeRequests.size();
        clickSizeButton (size);
        ASSERT_GT (host.resizeRequests.size(), requests) << "the size button did not ask the host to resize";
        EXPECT_EQ ((Size { (int) host.resizeRequests.back().first, (int) host.resizeRequests.back().second }), expected);
        EXPECT_EQ (sizeOf (display, parent), expected);
        const auto windows = embedded();
        ASSERT_EQ (windows.size(), 1u);
        EXPECT_EQ (sizeOf (display, windows[0]), expected);
        uint32_t width = 0, height = 0;
        EXPECT_TRUE (gui->get_size (plugin(), &width, &height));
        EXPECT_EQ ((Size { (int) width, (int) height }), expected);
        EXPECT_EQ (storedSize (sandbox), stored);
        size = expected;

        // Closed and opened again, the editor comes back at the chosen size.
        close();
        EXPECT_EQ (open(), expected);
    }
    close();
}

TEST_F (ClapEditor, ClosesAndReopensWhileAudioRuns)
{
    ASSERT_TRUE (instance->activate (48000.0, 256));
    std::vector<std::vector<float>> in (2, std::vector<float> (256, 0.25f)), out (2, std::vector<float> (256));
    std::vector<float*> ins { in[0].data(), in[1].data() }, outs { out[0].data(), out[1].data() };
    claphost::InputEvents events;
    claphost::OutputEvents sent;

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        EXPECT_EQ (open(), (Size { 676, 534 }));
        for (int block = 0; block < 20; ++block)
        {
            EXPECT_EQ (instance->process (ins, outs, 256, events, sent, block * 256), CLAP_PROCESS_CONTINUE);
            runFor (5ms);
        }
        close();
    }
    instance->deactivate();
}

//==============================================================================
// A careless host's GUI calls.

// clap.gui asks a plug-in to refuse a scale it cannot apply: the editor keeps
// its size. A window far larger than any screen would overflow the sizes of
// the images it is drawn in.
TEST_F (ClapEditor, RefusesScalesItCannotBeDrawnAt)
{
    const auto size = open();
    for (const double bad : { 39.0, 4.5, 1.0e6, 0.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(), 1.0e-9, -1.0 })
    {
        SCOPED_TRACE (bad);
        EXPECT_FALSE (gui->set_scale (plugin(), bad));
        runFor (50ms);
        uint32_t width = 0, height = 0;
        EXPECT_TRUE (gui->get_size (plugin(), &width, &height));
        EXPECT_EQ ((Size { (int) width, (int) height }), size);
    }

    EXPECT_TRUE (gui->set_scale (plugin(), 2.0));
    runFor (200ms);
    uint32_t width = 0, height = 0;
    EXPECT_TRUE (gui->get_size (plugin(), &width, &height));
    EXPECT_EQ ((Size { (int) width, (int) height }), (Size { 2 * size.width, 2 * size.height }));
    close();
}

// The host's clap.gui extension is optional: without it the editor cannot ask
// for a new window size, and its size button and a new scale must not crash.
TEST_F (ClapEditor, AHostWithoutTheGuiExtensionSurvivesTheSizeButtonAndAScale)
{
    instance.reset();
    host.withheldExtensions.insert (CLAP_EXT_GUI);
    instance = std::make_unique<claphost::Instance> (clapLibrary(), host, kClapId);
    gui = instance->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    ASSERT_NE (gui, nullptr);

    const auto size = open();
    clickSizeButton (size);
    uint32_t width = 0, height = 0;
    EXPECT_TRUE (gui->get_size (plugin(), &width, &height));
    EXPECT_EQ ((Size { (int) width, (int) height }), (Size { 575, 458 }));
    EXPECT_TRUE (gui->set_scale (plugin(), 2.0));
    runFor (200ms);
    EXPECT_TRUE (host.resizeRequests.empty());
    close();
}

TEST_F (ClapEditor, RefusesAParentThatIsNoWindow)
{
    ASSERT_TRUE (gui->create (plugin(), CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->set_parent (plugin(), nullptr));
    clap_window_t none {};
    none.api = CLAP_WINDOW_API_X11;
    none.x11 = 0;
    EXPECT_FALSE (gui->set_parent (plugin(), &none));
    gui->destroy (plugin());
    runFor (100ms);
}
