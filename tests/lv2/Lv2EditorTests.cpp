// The LV2's editor as a host embeds it (its UI loaded from the bundle, given
// the instance, a parent X window and the host's port-write and touch
// functions) on a real X server: ctest runs these under
// tools/with-x-server.sh; without a display they are skipped. The editor
// changes the processor directly, so it must tell the host, through the
// port-write function, whatever it changes, so that the host's control ports,
// automation and saved session agree with the plug-in.

#include "LilvHost.h"
#include "ProductWindow.h"

#include <juce_core/juce_core.h>

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

// After gtest: Xlib defines macros (None, Bool) gtest uses as names.
#include "HomeSandbox.h"
#include "XClick.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

namespace
{
using namespace std::chrono_literals;

lv2host::World& editorWorld()
{
    static lv2host::World w (VX_LV2_BUNDLE);
    return w;
}

struct Write
{
    uint32_t port;
    float value;
};

struct Touch
{
    uint32_t port;
    bool grabbed;
};

class Lv2Editor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display (ctest runs these under tools/with-x-server.sh)";

        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr);
        ASSERT_NE (editorWorld().plugin, nullptr);
        plugin = std::make_unique<lv2host::Instance> (editorWorld(), uridMap, 48000.0, 512, false);
        ASSERT_TRUE (plugin->isValid());

        const auto* libraryUri = lilv_plugin_get_library_uri (editorWorld().plugin);
        char* libraryPath = lilv_file_uri_parse (lilv_node_as_uri (libraryUri), nullptr);
        library = dlopen (libraryPath, RTLD_NOW | RTLD_LOCAL);
        lilv_free (libraryPath);
        ASSERT_NE (library, nullptr) << dlerror();
        const auto descriptorFunction = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
        ASSERT_NE (descriptorFunction, nullptr);
        descriptor = descriptorFunction (0);
        ASSERT_NE (descriptor, nullptr);
    }

    void TearDown() override
    {
        if (ui != nullptr)
            descriptor->cleanup (ui);
        plugin.reset();
        if (parent != 0)
            XDestroyWindow (display, parent);
        if (display != nullptr)
            XCloseDisplay (display);
        if (library != nullptr)
            dlclose (library);
    }

    // Opens the editor as an LV2 host embeds it.
    void open()
    {
        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 900, 700, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);

        const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (plugin->instance) };
        const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> (parent) };
        const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
        const LV2_Feature touchFeature { LV2_UI__touch, &touch };
        const LV2_Feature* features[] { &uridMap.feature, &instanceAccess, &parentFeature, &idleFeature, &touchFeature, nullptr };

        LV2UI_Widget widget = nullptr;
        ui = descriptor->instantiate (descriptor, lv2host::kPluginUri, VX_LV2_BUNDLE, &Lv2Editor::writePort, this, &widget,
                                      features);
        ASSERT_NE (ui, nullptr);
        editorWindow = (Window) reinterpret_cast<uintptr_t> (widget);
        idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
        ASSERT_NE (idle, nullptr);
        pump (500ms);
    }

    // The host's UI loop: the editor's idle callback, over and over.
    void pump (std::chrono::milliseconds duration)
    {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end)
        {
            XSync (display, False);
            idle->idle (ui);
            std::this_thread::sleep_for (10ms);
        }
    }

    uint32_t portOf (const char* symbol) const
    {
        const lv2host::Node sym (lilv_new_string (editorWorld().world, symbol));
        return lilv_port_get_index (editorWorld().plugin, lilv_plugin_get_port_by_symbol (editorWorld().plugin, sym.node));
    }

    // The last value the editor wrote to each port.
    std::map<uint32_t, float> lastWritten() const
    {
        std::map<uint32_t, float> result;
        for (const auto& w : writes)
            result[w.port] = w.value;
        return result;
    }

    // A left click at (x, y) of the editor's window, as the X server delivers it.
    void click (int x, int y)
    {
        sendLeftClick (display, editorWindow, x, y, [this] { pump (150ms); });
    }

    static void writePort (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto& self = *static_cast<Lv2Editor*> (controller);
        EXPECT_EQ (protocol, 0u) << "a control port's value is written as a float";
        EXPECT_EQ (size, sizeof (float));
        if (protocol == 0 && size == sizeof (float))
            self.writes.push_back ({ port, *static_cast<const float*> (buffer) });
    }

    static void touchPort (LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
    {
        static_cast<Lv2Editor*> (handle)->touches.push_back ({ port, grabbed });
    }

    HomeSandbox sandbox { "vx-lv2-home" }; // the remembered window size is the default
    lv2host::UridMap uridMap;
    std::unique_ptr<lv2host::Instance> plugin;
    Display* display = nullptr;
    Window parent = 0, editorWindow = 0;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle ui = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Touch touch { this, &Lv2Editor::touchPort };
    std::vector<Write> writes;
    std::vector<Touch> touches;
};
} // namespace

// A host that restored a state it never saw port values for (a session saved
// before the ports) shows the ports' defaults; the editor, once open, writes
// every parameter's value in force, so the host's controls show what plays.
TEST_F (Lv2Editor, OpeningWritesTheValuesInForceToEveryParameterPort)
{
    for (const auto& [symbol, value] : { std::pair { "voices", 1.0f }, { "detune", 70.0f }, { "lowcut", 300.0f }, { "dry", 0.0f } })
        plugin->control (symbol) = value;
    plugin->activate();
    std::vector<float> silence (512, 0.0f), out (512);
    plugin->run (silence.data(), silence.data(), out.data(), out.data(), 512);
    for (const char* symbol : { "voices", "detune", "lowcut", "dry" })
        plugin->control (symbol) = 0.0f; // the host's view, not the plug-in's: the editor corrects it

    open();
    const auto written = lastWritten();
    const std::map<const char*, float> expected { { "bypass", 0 }, { "voices", 1 }, { "detune", 70 }, { "timing", 35 }, { "width", 100 }, { "lowcut", 300 }, { "doubles", -4 }, { "dry", 0 }, { "out", 0 } };
    for (const auto& [symbol, value] : expected)
    {
        const auto it = written.find (portOf (symbol));
        ASSERT_NE (it, written.end()) << symbol << " was not written";
        EXPECT_EQ (it->second, value) << symbol;
    }
    for (const char* notAParameter : { "enabled", "freeWheeling", "latency" })
        EXPECT_EQ (written.count (portOf (notAParameter)), 0u) << notAParameter;
}

// A click on "Dry" in the editor turns it off in the plug-in and on the
// host's port, inside a touch of that port (the host records it as a user's
// gesture on that control); the host echoing the value back changes nothing.
TEST_F (Lv2Editor, AClickOnDryWritesItsPortInsideATouch)
{
    plugin->activate();
    open();
    writes.clear();
    touches.clear();

    // Where the button is: the same window, made in-process at the same size.
    DoublerProcessor layout;
    const ProductWindow window (layout);
    juce::Button* dryButton = nullptr;
    for (auto* control : window.knobPanel().controls)
        if (control->paramId == "dry")
            dryButton = control->button.get();
    ASSERT_NE (dryButton, nullptr);
    const auto centre = window.outer().getLocalArea (dryButton, dryButton->getLocalBounds()).getCentre();
    click (centre.x, centre.y);

    const auto dry = portOf ("dry");
    const auto written = lastWritten();
    ASSERT_EQ (written.count (dry), 1u) << "the click wrote nothing to the dry port";
    EXPECT_EQ (written.at (dry), 0.0f);
    ASSERT_GE (touches.size(), 2u);
    EXPECT_EQ (touches.front().port, dry);
    EXPECT_TRUE (touches.front().grabbed);
    EXPECT_EQ (touches.back().port, dry);
    EXPECT_FALSE (touches.back().grabbed);

    // The host applies the write to its port, and the next run keeps "Off".
    plugin->control ("dry") = written.at (dry);
    std::vector<float> in (512, 0.25f), out (512);
    plugin->run (in.data(), in.data(), out.data(), out.data(), 512);
    EXPECT_EQ (out[0], 0.0f) << "with Dry off, the doubles (all delayed) give silence at first";
}

// A value the host set on a port (on its audio thread, as automation plays)
// is the port's already: the editor does not write it back.
TEST_F (Lv2Editor, TheHostsOwnPortChangesAreNotWrittenBack)
{
    plugin->activate();
    open();
    writes.clear();

    std::thread audio ([this] {
        std::vector<float> in (512, 0.0f), out (512);
        for (const float detune : { 80.0f, 20.0f, 55.0f })
        {
            plugin->control ("detune") = detune;
            plugin->run (in.data(), in.data(), out.data(), out.data(), 512);
        }
    });
    audio.join();
    pump (300ms);

    EXPECT_EQ (lastWritten().count (portOf ("detune")), 0u);
}
