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
//   BatchBench --plan
//   BatchBench --pipe
//
// Defaults: 24 files of 10 s, 3 runs, J = the machine's cores.
//
// --plan times only the planning before the first render (naming the
// outputs, checking that none is an input, checking each input) for batches
// of 250 to 8000 tiny files: it should grow in proportion to the files.
// --pipe times reading a WAV of 5 to 80 MB from standard input through a
// pipe (`sox ... | zuvozez render - ...`) up to the open reader: it should
// grow in proportion to the bytes.

#include "AudioInput.h"
#include "Batch.h"
#include "RenderCommand.h"
#include "RenderChecks.h"

#include <juce_events/juce_events.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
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

// Seconds to plan a batch of `files` inputs (each a tiny WAV), the median of `runs`.
double timePlanning (const juce::File& folder, int files, int runs)
{
    render::RenderOptions options;
    const auto inputs = folder.getChildFile ("in" + juce::String (files));
    if (inputs.createDirectory().failed())
        return -1.0;
    for (int i = 0; i < files; ++i)
    {
        const auto input = inputs.getChildFile ("take" + juce::String (i) + ".wav");
        if (! writeInput (input, 0.001, i))
            return -1.0;
        options.batchInputs.add (input);
    }
    options.outputFolder = folder.getChildFile ("out" + juce::String (files));

    std::vector<double> times;
    for (int run = 0; run < runs; ++run)
    {
        juce::Array<render::BatchItem> items;
        const auto start = std::chrono::steady_clock::now();
        if (render::checkRenderCommand (options).failed() || render::planBatch (options, items).failed())
            return -1.0;
        times.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}

int planningBench()
{
    const juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    if (folder.createDirectory().failed())
        return 1;

    std::printf ("planning a batch (command-line check and plan, as before the first render), median of 3 runs\n");
    std::printf ("%8s %10s %14s\n", "files", "seconds", "ms per file");
    int status = 0;
    for (const int files : { 250, 500, 1000, 2000, 4000, 8000 })
    {
        const double seconds = timePlanning (folder, files, 3);
        if (seconds < 0.0)
        {
            std::fprintf (stderr, "planning %d files failed\n", files);
            status = 1;
            break;
        }
        std::printf ("%8d %10.3f %14.4f\n", files, seconds, 1000.0 * seconds / files);
        std::fflush (stdout);
    }
    folder.deleteRecursively();
    return status;
}

// Seconds from the first byte written into a pipe on standard input to the
// open reader, for a WAV of `bytes` bytes with a pipe writer's placeholder length.
double timePipedInput (size_t bytes)
{
    std::vector<char> wav (bytes, 0);
    const char header[] = "RIFF\xff\xff\xff\xffWAVEfmt \x10\0\0\0\x01\0\x02\0\x80\xbb\0\0\0\xee\x02\0\x04\0\x10\0data\0\xf0\xff\x7f";
    std::copy (header, header + 44, wav.begin());

    int fds[2];
    if (::pipe (fds) != 0)
        return -1.0;
    const int savedInput = ::dup (STDIN_FILENO);
    ::dup2 (fds[0], STDIN_FILENO);
    ::close (fds[0]);

    const auto start = std::chrono::steady_clock::now();
    std::thread writer ([&] {
        for (size_t at = 0; at < wav.size();)
        {
            const auto written = ::write (fds[1], wav.data() + at, std::min<size_t> (65536, wav.size() - at));
            if (written <= 0)
                break;
            at += (size_t) written;
        }
        ::close (fds[1]);
    });
    juce::String error;
    const auto reader = render::openStandardInput (error);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    writer.join();
    ::dup2 (savedInput, STDIN_FILENO);
    ::close (savedInput);
    return reader != nullptr && reader->lengthInSamples == (juce::int64) (bytes - 44) / 4 ? elapsed.count() : -1.0;
}

int pipeBench()
{
    std::printf ("a WAV through a pipe on standard input, up to the open reader, median of 3 runs\n");
    std::printf ("%8s %10s %12s\n", "MB", "seconds", "MB/s");
    for (const int megabytes : { 5, 10, 20, 40, 80 })
    {
        std::vector<double> times;
        for (int run = 0; run < 3; ++run)
            times.push_back (timePipedInput ((size_t) megabytes << 20));
        std::sort (times.begin(), times.end());
        if (times.front() < 0.0)
        {
            std::fprintf (stderr, "reading %d MB from a pipe failed\n", megabytes);
            return 1;
        }
        std::printf ("%8d %10.3f %12.0f\n", megabytes, times[1], megabytes / times[1]);
        std::fflush (stdout);
    }
    return 0;
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (argc == 2 && juce::String (argv[1]) == "--pipe")
        return pipeBench();

    if (argc == 2 && juce::String (argv[1]) == "--plan")
        return planningBench();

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
