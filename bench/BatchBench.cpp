// Speed of batch rendering: `zuvozez render IN... --out-dir DIR` through the
// renderer's library, one job and then one job per core, on a batch of
// generated files (stereo, 48 kHz, 24-bit WAV in and out, default settings).
// Prints files per second and seconds of audio per second of wall time, the
// median of a few runs of each (wall time: the jobs run in parallel, and the
// machine may be shared, so quote the median on a quiet machine), and the
// process's CPU time per batch, which other programs on the machine affect
// much less: audio seconds per CPU second is the figure to compare between
// busy machines.
//
//   BatchBench [--files N] [--seconds S] [--runs R] [--jobs J]
//
// Defaults: 24 files of 10 s, 3 runs, J = the machine's cores.

#include "Batch.h"
#include "RenderCommand.h"

#include <juce_events/juce_events.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;

struct Settings
{
    int files = 24;
    double seconds = 10.0;
    int runs = 3;
    int jobs = juce::SystemStats::getNumCpus();
};

bool writeInput (const juce::File& file, double seconds, int seed)
{
    const int length = (int) (seconds * kSampleRate);
    juce::AudioBuffer<float> buffer (2, length);
    juce::Random random (seed);
    for (int channel = 0; channel < 2; ++channel)
    {
        double phase = 0.0;
        auto* data = buffer.getWritePointer (channel);
        for (int i = 0; i < length; ++i)
        {
            phase += juce::MathConstants<double>::twoPi * (150.0 + 50.0 * channel + 0.01 * i) / kSampleRate;
            data[i] = 0.3f * (float) std::sin (phase) + 0.05f * (random.nextFloat() - 0.5f);
        }
    }

    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), kSampleRate, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, length);
}

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + 1.0e-6 * (double) t.tv_usec; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

struct Timing
{
    double wall = -1.0; // negative on failure
    double cpu = 0.0;
};

// Wall and CPU seconds for the whole batch.
Timing timeBatch (const render::RenderOptions& options)
{
    juce::Array<render::BatchItem> items;
    if (render::planBatch (options, items).failed())
        return {};

    const double cpuStart = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const int failed = render::runBatch (options, items, {});
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return { failed == 0 ? elapsed.count() : -1.0, processCpuSeconds() - cpuStart };
}

bool readSettings (int argc, char* argv[], Settings& settings)
{
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String name (argv[i]);
        const juce::String value (argv[i + 1]);
        if (name == "--files")
            settings.files = value.getIntValue();
        else if (name == "--seconds")
            settings.seconds = value.getDoubleValue();
        else if (name == "--runs")
            settings.runs = value.getIntValue();
        else if (name == "--jobs")
            settings.jobs = value.getIntValue();
        else
            return false;
    }

    return (argc % 2) == 1 && settings.files > 0 && settings.seconds > 0.0 && settings.runs > 0 && settings.jobs > 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    Settings settings;
    if (! readSettings (argc, argv, settings))
    {
        std::fprintf (stderr, "usage: BatchBench [--files N] [--seconds S] [--runs R] [--jobs J]\n");
        return 2;
    }

    const juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    if (folder.createDirectory().failed())
        return 1;

    render::RenderOptions options;
    for (int i = 0; i < settings.files; ++i)
    {
        const auto input = folder.getChildFile ("take" + juce::String (i) + ".wav");
        if (! writeInput (input, settings.seconds, i))
        {
            std::fprintf (stderr, "cannot write %s\n", input.getFullPathName().toRawUTF8());
            folder.deleteRecursively();
            return 1;
        }
        options.batchInputs.add (input);
    }
    options.outputFolder = folder.getChildFile ("out");

    std::printf ("%d files of %.1f s (stereo, 48 kHz, 24-bit WAV), %d cores, median of %d runs\n",
                 settings.files, settings.seconds, juce::SystemStats::getNumCpus(), settings.runs);
    std::printf ("%6s %10s %10s %12s %10s %18s\n", "jobs", "seconds", "files/s", "audio s/s", "CPU s", "audio s/CPU s");

    int status = 0;
    for (const int jobs : { 1, settings.jobs })
    {
        options.jobs = jobs;
        std::vector<double> times, cpuTimes;
        for (int run = 0; run < settings.runs; ++run)
        {
            const auto timing = timeBatch (options);
            times.push_back (timing.wall);
            cpuTimes.push_back (timing.cpu);
        }

        std::sort (times.begin(), times.end());
        std::sort (cpuTimes.begin(), cpuTimes.end());
        const double median = times[times.size() / 2];
        const double cpuMedian = cpuTimes[cpuTimes.size() / 2];
        if (times.front() < 0.0)
        {
            std::fprintf (stderr, "a batch with %d jobs failed\n", jobs);
            status = 1;
            continue;
        }

        const double audioSeconds = settings.files * settings.seconds;
        std::printf ("%6d %10.3f %10.2f %12.1f %10.3f %18.1f\n", jobs, median, settings.files / median,
                     audioSeconds / median, cpuMedian, audioSeconds / cpuMedian);
        std::fflush (stdout);
        if (jobs == settings.jobs && jobs == 1)
            break;
    }

    folder.deleteRecursively();
    return status;
}
