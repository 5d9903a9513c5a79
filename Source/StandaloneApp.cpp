// The Standalone app `vo-zuvozez`: JUCE's standalone window around the
// processor, with a command line of its own. JUCE's default app starts with
// any arguments, and with no display it makes no window yet keeps running,
// silently, until killed; this one prints its usage for --help, and says that
// no display was found and exits 1.

#include <juce_audio_plugin_client/detail/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/detail/juce_IncludeModuleHeaders.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "AudioSystems.h"
#include "FactoryPresets.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
constexpr const char* kProgram = "vo-zuvozez";

// The factory preset --preset names, applied once the window is made.
const factorypresets::Preset* startingPreset = nullptr;

constexpr const char* kUsage =
    "Usage: vo-zuvozez [--preset NAME] [--help | --version]\n"
    "Runs the VO Zuvozez doubler on a sound card, with the plug-in's window.\n"
    "Choose the audio system and the device under Options > Audio/MIDI Settings...\n"
    "It needs a display (DISPLAY naming a running X server).\n"
    "\n"
    "      --preset NAME  start with a factory preset (any letter case; see\n"
    "                 `zuvozez --list-presets`) instead of the last session's settings\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n";

class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        // The settings file stays where earlier versions kept it:
        // ~/.config/VO Zuvozez.settings.
        juce::PropertiesFile::Options options;
        options.applicationName = juce::CharPointer_UTF8 (JucePlugin_Name);
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            std::fprintf (stderr, "%s: no display found (DISPLAY is not set, or no X server answers there); "
                                  "the app needs one for its window\n",
                          kProgram);
            setApplicationReturnValue (1);
            quit();
            return;
        }

        auto holder = std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false);
        vx::removeAudioSystemsThatCannotWork (holder->deviceManager);
        if (startingPreset != nullptr && holder->processor != nullptr)
            factorypresets::apply (*startingPreset, *holder->processor);

        window = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            std::move (holder));
        window->setVisible (true);
    }

    void shutdown() override
    {
        window = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        // An open dialog (the audio settings) is closed first, then quit is asked again.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
            return;
        }

        quit();
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};

juce::JUCEApplicationBase* createApp()
{
    return new StandaloneApp();
}

// Options are read before JUCE starts, so --help works without a display.
// Returns the exit status, or -1 to go on and start the app.
int readCommandLine (int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
    {
        const char* arg = argv[i];
        if (std::strcmp (arg, "-h") == 0 || std::strcmp (arg, "--help") == 0)
        {
            std::fputs (kUsage, stdout);
            return 0;
        }
        if (std::strcmp (arg, "--version") == 0)
        {
            std::printf ("%s %s\n", kProgram, JucePlugin_VersionString);
            return 0;
        }
        if (std::strcmp (arg, "--preset") == 0 && i + 1 < argc)
        {
            startingPreset = factorypresets::find (juce::String::fromUTF8 (argv[++i]));
            if (startingPreset == nullptr)
            {
                std::fprintf (stderr, "%s: unknown preset '%s'; the factory presets are:\n", kProgram, argv[i]);
                for (const auto& preset : factorypresets::all())
                    std::fprintf (stderr, "  %s\n", preset.name.toRawUTF8());
                return 2;
            }
            continue;
        }
        std::fprintf (stderr, "%s: unknown option '%s'\nTry '%s --help' for more information.\n", kProgram, arg, kProgram);
        return 2;
    }
    return -1;
}
} // namespace

int main (int argc, char* argv[])
{
    if (const int status = readCommandLine (argc, argv); status >= 0)
        return std::fflush (stdout) == 0 ? status : 1;

    juce::JUCEApplicationBase::createInstance = &createApp;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
