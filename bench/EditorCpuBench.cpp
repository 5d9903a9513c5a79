// CPU cost of the open product window: creates the real DoublerProcessor and
// its editor in a real desktop window, runs JUCE's message loop for a fixed
// time and prints the process CPU time per second of wall time, in percent of
// one core, for four cases:
//
//   idle     no audio: the window only runs its timers
//   playing  an audio thread feeds the processor stereo noise in real time
//            (48 kHz, 4 voices, the defaults' detune and timing keep the
//            voices moving on the screen)
//
// each without and with VX_NEON (read when the editor is constructed).
// Process CPU time counts every thread: the message thread's timers and
// painting, the audio thread and the X connection's work in the client.
//
// Needs an X display (tools/editor-bench.sh runs it under Xvfb with a window
// manager). Not a ctest: the machine is shared and the figures are noisy.
//
//   EditorCpuBench [--seconds N] [--block FRAMES] [--scale 100|85|75] [--case NAME]
//
// NAME is one of idle, playing, idle-neon, playing-neon (default: all four).

#include "MessageLoop.h"
#include "Processor.h"
#include "ScaleFileSandbox.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;

struct Options
{
    double seconds = 10.0;
    int blockSize = 512;
    int scalePercent = 100;
    std::string onlyCase;
};

struct Case
{
    const char* name;
    bool playing;
    bool neon;
};

constexpr Case kCases[] {
    { "idle", false, false },
    { "playing", true, false },
    { "idle-neon", false, true },
    { "playing-neon", true, true },
};

double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

double wallSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

// Runs the message loop as a host's event loop does: blocks until the next
// event (timer, repaint, X event) and dispatches it, until the time is up.
void runMessageLoopFor (double seconds)
{
    const double end = wallSeconds() + seconds;

    // The window's own timers wake the loop often enough to see the end.
    while (wallSeconds() < end)
        juce::detail::dispatchNextMessageOnSystemQueue (false);
}

// The host's audio thread: one block of noise every block period, on time.
class AudioFeeder
{
public:
    AudioFeeder (DoublerProcessor& processorToFeed, int blockSize)
        : processor (processorToFeed), block (2, blockSize), noise (2, (int) kSampleRate)
    {
        juce::Random random (7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

        thread = std::thread ([this] { run(); });
    }

    ~AudioFeeder()
    {
        stop = true;
        thread.join();
    }

private:
    void run()
    {
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::duration_cast<Clock::duration> (
            std::chrono::duration<double> (block.getNumSamples() / kSampleRate));
        auto next = Clock::now();
        int position = 0;
        juce::MidiBuffer midi;

        while (! stop)
        {
            const int n = block.getNumSamples();
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, noise, ch, position, n);
            position = (position + n) % (noise.getNumSamples() - n);

            processor.processBlock (block, midi);

            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    DoublerProcessor& processor;
    juce::AudioBuffer<float> block;
    juce::AudioBuffer<float> noise;
    std::atomic<bool> stop { false };
    std::thread thread;
};

void setParameter (DoublerProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Opens the window, lets it settle, then measures. Returns percent of a core.
double measure (const Case& c, const Options& options)
{
    if (c.neon)
        ::setenv ("VX_NEON", "", 1);
    else
        ::unsetenv ("VX_NEON");

    DoublerProcessor processor;
    processor.setPlayConfigDetails (2, 2, kSampleRate, options.blockSize);
    processor.prepareToPlay (kSampleRate, options.blockSize);
    setParameter (processor, "voices", 1.0f); // 4 voices

    std::unique_ptr<AudioFeeder> feeder;
    if (c.playing)
        feeder = std::make_unique<AudioFeeder> (processor, options.blockSize);

    double percent = 0.0;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->setOpaque (true);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasCloseButton);
        editor->setTopLeftPosition (40, 40);
        editor->setVisible (true);

        // Mapping, first paints, the backdrop's first rendering, the meter's rise.
        runMessageLoopFor (1.5);

        const double cpu0 = processCpuSeconds();
        const double wall0 = wallSeconds();
        runMessageLoopFor (options.seconds);
        const double cpu1 = processCpuSeconds();
        const double wall1 = wallSeconds();
        percent = 100.0 * (cpu1 - cpu0) / (wall1 - wall0);

        editor->removeFromDesktop();
    }

    feeder.reset();
    ::unsetenv ("VX_NEON");
    return percent;
}

bool parse (int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;

        if (arg == "--seconds" && hasValue)
            options.seconds = std::atof (argv[++i]);
        else if (arg == "--block" && hasValue)
            options.blockSize = std::atoi (argv[++i]);
        else if (arg == "--scale" && hasValue)
            options.scalePercent = std::atoi (argv[++i]);
        else if (arg == "--case" && hasValue)
            options.onlyCase = argv[++i];
        else
            return false;
    }

    return options.seconds > 0.0 && options.blockSize > 0 && options.blockSize <= 8192
        && (options.scalePercent == 100 || options.scalePercent == 85 || options.scalePercent == 75);
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    if (! parse (argc, argv, options))
    {
        std::fprintf (stderr, "usage: %s [--seconds N] [--block FRAMES] [--scale 100|85|75] "
                              "[--case idle|playing|idle-neon|playing-neon]\n",
                      argv[0]);
        return 2;
    }

    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::fprintf (stderr, "%s: no X display (run it through tools/editor-bench.sh)\n", argv[0]);
        return 2;
    }

    // The window opens at the chosen size, whatever the user's own file says.
    ScaleFileSandbox sandbox;
    sandbox.store (juce::String (options.scalePercent));

    juce::ScopedJuceInitialiser_GUI juce;

    std::printf ("editor CPU, %g s per case, window at %d %%, audio blocks of %d frames at 48 kHz\n",
                 options.seconds, options.scalePercent, options.blockSize);
    std::printf ("%-14s %s\n", "case", "CPU (% of one core)");

    for (const auto& c : kCases)
    {
        if (! options.onlyCase.empty() && options.onlyCase != c.name)
            continue;

        const double percent = measure (c, options);
        std::printf ("%-14s %6.2f\n", c.name, percent);
        std::fflush (stdout);
    }

    return 0;
}
