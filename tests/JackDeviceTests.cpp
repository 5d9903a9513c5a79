// The Standalone's audio set-up on Linux: JUCE's JACK device type, which
// loads the JACK library at run time, offered next to ALSA. The tests run a
// private JACK server (dummy driver, no realtime, a name of their own) and
// stop it afterwards, whatever the outcome.

#include <juce_audio_devices/juce_audio_devices.h>

#include "AudioSystems.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using namespace std::chrono_literals;

// A server name of this test program's own, so other builds' runs and a
// user's own JACK server are left alone. It is the same at every run: should
// a server die without leaving the system's list of servers (its test killed
// by a timeout), the next run's server of that name takes its place there,
// where a new name each time would fill the list until no server starts.
std::string uniqueServerName (const char* purpose)
{
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    return std::string ("vx-test-") + purpose + "-" + juce::String::toHexString (program.hashCode64()).toStdString();
}

std::string findOnPath (const std::string& program)
{
    const char* path = std::getenv ("PATH");
    const auto folders = juce::StringArray::fromTokens (path != nullptr ? path : "/usr/bin:/bin", ":", "");
    for (const auto& folder : folders)
    {
        const auto candidate = juce::File (folder).getChildFile (program.c_str());
        if (candidate.existsAsFile())
            return candidate.getFullPathName().toStdString();
    }
    return {};
}

juce::File outputFolder()
{
    const char* dir = std::getenv ("VX_TEST_OUTPUT_DIR");
    auto folder = dir != nullptr ? juce::File (dir) : juce::File::getSpecialLocation (juce::File::tempDirectory);
    folder.createDirectory();
    return folder;
}

// `jackd -r -n NAME -d dummy`, a child of this process: stopped when the
// object goes, and by the kernel if this process dies first (a test killed
// by a timeout or Ctrl-C leaves no server behind).
class JackServer final
{
public:
    explicit JackServer (const std::string& serverName)
        : name (serverName), logFile (outputFolder().getChildFile ("jackd-" + juce::String (serverName) + ".log"))
    {
        const auto jackd = findOnPath ("jackd");
        if (jackd.empty())
            return;

        // Everything the child needs is made before fork: after it, only
        // async-signal-safe calls until exec.
        // A client timeout of 10 s: on a loaded machine (parallel builds, the
        // sanitizer builds) the default half second lets the server drop the
        // client under test before it has been called.
        std::vector<std::string> args { jackd, "-r", "-t", "10000", "-n", name, "-d", "dummy", "-r", "48000", "-p", "256" };
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back (arg.data());
        argv.push_back (nullptr);

        std::vector<std::string> envStrings { "JACK_NO_AUDIO_RESERVATION=1" };
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string (*e).rfind ("JACK_", 0) != 0)
                envStrings.emplace_back (*e);
        std::vector<char*> envp;
        for (auto& entry : envStrings)
            envp.push_back (entry.data());
        envp.push_back (nullptr);

        const auto logPath = logFile.getFullPathName().toStdString();
        const pid_t parent = getpid();

        pid = fork();
        if (pid == 0)
        {
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit (127);
            const int fd = open (logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0)
            {
                dup2 (fd, STDOUT_FILENO);
                dup2 (fd, STDERR_FILENO);
            }
            execve (argv[0], argv.data(), envp.data());
            _exit (127);
        }
    }

    // The server's output is shown in failure messages; the file goes.
    ~JackServer()
    {
        stop();
        logFile.deleteFile();
    }

    JackServer (const JackServer&) = delete;
    JackServer& operator= (const JackServer&) = delete;

    bool started() const { return pid > 0; }

    bool isRunning()
    {
        int status = 0;
        return pid > 0 && waitpid (pid, &status, WNOHANG) == 0;
    }

    juce::String logText() const { return logFile.loadFileAsString(); }

    void stop()
    {
        if (pid <= 0)
            return;

        kill (pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && waitpid (pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for (50ms);
        if (waitpid (pid, &status, WNOHANG) == 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
        }
        pid = -1;
    }

private:
    std::string name;
    juce::File logFile;
    pid_t pid = -1;
};

// JACK clients connect to the server named here (libjack reads it at every
// client open); the previous value is put back afterwards.
class ScopedDefaultServer final
{
public:
    explicit ScopedDefaultServer (const std::string& name)
    {
        if (const char* old = std::getenv ("JACK_DEFAULT_SERVER"))
            previous = old;
        setenv ("JACK_DEFAULT_SERVER", name.c_str(), 1);
    }

    ~ScopedDefaultServer()
    {
        if (previous.has_value())
            setenv ("JACK_DEFAULT_SERVER", previous->c_str(), 1);
        else
            unsetenv ("JACK_DEFAULT_SERVER");
    }

private:
    std::optional<std::string> previous;
};

juce::AudioIODeviceType* findType (juce::AudioDeviceManager& manager, const juce::String& name)
{
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == name)
            return type;
    return nullptr;
}

juce::StringArray typeNames (juce::AudioDeviceManager& manager)
{
    juce::StringArray names;
    for (auto* type : manager.getAvailableDeviceTypes())
        names.add (type->getTypeName());
    return names;
}

class CountingCallback final : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        for (int channel = 0; channel < numOutputs; ++channel)
            if (outputs[channel] != nullptr)
                juce::FloatVectorOperations::clear (outputs[channel], numSamples);
        ++calls;
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    std::atomic<int> calls { 0 };
};
} // namespace

// Without a server (no JACK running, or no library at all) the JACK type
// lists nothing and starts no server of its own; ALSA is still offered.
TEST (JackDevices, OfferedNextToAlsaAndListsNothingWithoutAServer)
{
    ScopedDefaultServer absent (uniqueServerName ("absent"));
    juce::AudioDeviceManager manager;

    EXPECT_TRUE (typeNames (manager).contains ("ALSA")) << typeNames (manager).joinIntoString (", ");
    auto* jack = findType (manager, "JACK");
    ASSERT_NE (jack, nullptr) << "device types: " << typeNames (manager).joinIntoString (", ");

    jack->scanForDevices();
    EXPECT_TRUE (jack->getDeviceNames (false).isEmpty()) << jack->getDeviceNames (false).joinIntoString (", ");
    EXPECT_TRUE (jack->getDeviceNames (true).isEmpty());
}

// JUCE lists JACK whether or not its library is installed; the Standalone
// takes it out where the library cannot be loaded (choosing it would show
// "<< none >>" and no reason), and a stored JACK set-up then falls back to
// ALSA. Where the library loads, JACK stays.
TEST (JackDevices, OfferedOnlyWhereItsLibraryLoads)
{
    struct Row
    {
        bool libraryLoads;
        bool jackOffered;
    };

    for (const auto row : { Row { false, false }, Row { true, true } })
    {
        SCOPED_TRACE (row.libraryLoads ? "library loads" : "no library");
        ScopedDefaultServer absent (uniqueServerName ("library"));
        juce::AudioDeviceManager manager;
        manager.getAvailableDeviceTypes(); // made on first use
        manager.setCurrentAudioDeviceType ("JACK", true);
        ASSERT_EQ (manager.getCurrentAudioDeviceType(), "JACK");
        juce::String asked;

        vx::removeAudioSystemsThatCannotWork (manager, [&] (const char* library) {
            asked = library;
            return row.libraryLoads;
        });

        EXPECT_EQ (asked, "libjack.so.0");
        EXPECT_EQ (findType (manager, "JACK") != nullptr, row.jackOffered) << typeNames (manager).joinIntoString (", ");
        EXPECT_TRUE (typeNames (manager).contains ("ALSA"));
        EXPECT_EQ (manager.getCurrentAudioDeviceType(), row.jackOffered ? "JACK" : "ALSA");
    }
}

// The check itself: the JACK library is a build dependency, so it loads on
// any machine the product is built on; a name no library has does not.
TEST (JackDevices, LibraryCheckTellsAnInstalledLibraryFromAMissingOne)
{
    EXPECT_TRUE (vx::sharedLibraryLoads (vx::kJackLibrary));
    EXPECT_FALSE (vx::sharedLibraryLoads ("libvx-no-such-library.so.0"));
}

// With a server running, the Standalone's device manager opens JACK from the
// set-up it stores (<DEVICESETUP deviceType="JACK" ...>) and the server calls it.
TEST (JackDevices, OpensARunningServerFromTheStoredSetUpAndIsCalled)
{
    const auto name = uniqueServerName ("dummy");
    JackServer server (name);
    ASSERT_TRUE (server.started()) << "jackd not found on PATH (tools/setup.sh installs jackd2)";
    ScopedDefaultServer useIt (name);

    juce::AudioDeviceManager manager;
    auto* jack = findType (manager, "JACK");
    ASSERT_NE (jack, nullptr) << "device types: " << typeNames (manager).joinIntoString (", ");

    // The server takes a moment to come up: wait until it shows its ports.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (jack->getDeviceNames (false).isEmpty() && std::chrono::steady_clock::now() < deadline && server.isRunning())
    {
        std::this_thread::sleep_for (100ms);
        jack->scanForDevices();
    }
    ASSERT_FALSE (jack->getDeviceNames (false).isEmpty()) << "jackd output:\n"
                                                          << server.logText();

    // What the Standalone keeps after the user picked JACK in its settings,
    // restored as it restores it, with its two inputs and two outputs.
    juce::XmlElement stored ("DEVICESETUP");
    stored.setAttribute ("deviceType", "JACK");
    stored.setAttribute ("audioOutputDeviceName", jack->getDeviceNames (false)[jack->getDefaultDeviceIndex (false)]);
    stored.setAttribute ("audioInputDeviceName", jack->getDeviceNames (true)[jack->getDefaultDeviceIndex (true)]);
    const auto error = manager.initialise (2, 2, &stored, false);
    ASSERT_TRUE (error.isEmpty()) << error;

    auto* device = manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getTypeName(), "JACK");
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_TRUE (device->isOpen());
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);

    CountingCallback callback;
    manager.addAudioCallback (&callback);
    const auto callDeadline = std::chrono::steady_clock::now() + 10s;
    while (callback.calls.load() < 20 && std::chrono::steady_clock::now() < callDeadline)
        std::this_thread::sleep_for (20ms);
    manager.removeAudioCallback (&callback);
    EXPECT_GE (callback.calls.load(), 20) << "jackd output:\n"
                                          << server.logText();

    // Users find it in their patchbay under the product's name.
    juce::ChildProcess lsp;
    ASSERT_TRUE (lsp.start ("jack_lsp", juce::ChildProcess::wantStdOut));
    const auto ports = lsp.readAllProcessOutput();
    EXPECT_TRUE (ports.contains ("VO Zuvozez:")) << ports;

    manager.closeAudioDevice();
    EXPECT_TRUE (server.isRunning()) << server.logText();
}
