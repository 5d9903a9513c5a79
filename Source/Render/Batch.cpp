#include "Batch.h"

#include "FilePaths.h"
#include "ProcessorSetup.h"
#include "RenderCommand.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace render
{
juce::Result planBatch (const RenderOptions& options, juce::Array<BatchItem>& items)
{
    if (auto r = nameBatchOutputs (options, items); r.failed())
        return r;

    // What would fail every file fails the batch before it starts.
    {
        SetUpProcessor check;
        if (auto r = setUpProcessor (options, check); r.failed())
            return r;
    }

    bool anyToRender = false;
    for (auto& item : items)
    {
        if (auto readable = checkInputPath (item.input, "input"); readable.failed())
        {
            item.output.reset();
            item.problem = readable.getErrorMessage();
        }

        anyToRender = anyToRender || item.output.has_value();
    }

    const auto folder = options.outputFolder.value_or (juce::File());
    if (anyToRender && ! isFolder (folder))
        if (const auto created = createFolder (folder); created.failed())
            return juce::Result::fail ("cannot create the output folder '" + folder.getFullPathName() + "': " + created.getErrorMessage());

    return juce::Result::ok();
}

int jobsFor (const RenderOptions& options, int numItems)
{
    const int wanted = options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus();
    return juce::jlimit (1, std::max (1, std::min (numItems, kMaxJobs)), wanted);
}

int runBatch (const RenderOptions& options,
              const juce::Array<BatchItem>& items,
              const std::function<void (const BatchResult&)>& onFinished,
              const std::function<void (double, int)>& onProgress,
              const std::function<void (const juce::String&)>& onNotice,
              int* jobsRun)
{
    const int numItems = items.size();
    if (jobsRun != nullptr)
        *jobsRun = 0;
    if (numItems == 0)
        return 0;

    std::unique_ptr<std::atomic<float>[]> shareDone (new std::atomic<float>[(size_t) numItems]);
    for (int i = 0; i < numItems; ++i)
        shareDone[(size_t) i].store (0.0f);

    std::atomic<int> nextItem { 0 };
    std::mutex finishedLock;
    std::condition_variable finishedChanged;
    std::deque<BatchResult> finished;

    // A job that runs out of memory (ulimit -v, a crowded machine) hands its
    // file back and ends, so fewer files are rendered at once; the jobs left
    // take the file again. The last job never hands one back: a file that
    // does not fit even alone fails on its own, and the batch goes on.
    std::vector<int> handedBack;
    int jobsRunning = 0;

    const auto takeItem = [&]() -> int {
        {
            const std::scoped_lock lock (finishedLock);
            if (! handedBack.empty())
            {
                const int index = handedBack.back();
                handedBack.pop_back();
                return index;
            }
        }
        return nextItem++;
    };

    const auto report = [&] (BatchResult outcome) {
        shareDone[(size_t) outcome.index].store (1.0f);
        {
            const std::scoped_lock lock (finishedLock);
            finished.push_back (std::move (outcome));
        }
        finishedChanged.notify_one();
    };

    const auto work = [&] {
        for (;;)
        {
            int index = takeItem();
            if (index >= numItems)
            {
                const std::scoped_lock lock (finishedLock);
                if (handedBack.empty())
                {
                    --jobsRunning;
                    return;
                }
                continue;
            }

            const auto& item = items.getReference (index);
            BatchResult outcome;
            outcome.index = index;

            try
            {
                if (! item.output)
                    outcome.result = juce::Result::fail (item.problem);
                else
                    outcome.result = render (
                        options, { item.input, *item.output, {} },
                        [&shareDone, index] (double done, double) { shareDone[(size_t) index].store ((float) done); },
                        &outcome.report);
            }
            catch (const std::bad_alloc&)
            {
                shareDone[(size_t) index].store (0.0f);
                {
                    const std::scoped_lock lock (finishedLock);
                    if (jobsRunning > 1)
                    {
                        handedBack.push_back (index);
                        --jobsRunning;
                        return;
                    }
                }
                outcome.report = {};
                outcome.result = juce::Result::fail ("cannot render '" + item.input.getFullPathName() + "': not enough memory");
            }

            report (std::move (outcome));
        }
    };

    // A system short of threads or memory (ulimit -v) may refuse some. The
    // threads wait at a gate until all are made: where the system refused
    // one, its address space is spent on their stacks, so only half of them
    // go on to render and the rest end at once, leaving room for the
    // renders' own memory (JUCE's objects cannot recover from a failed
    // allocation while they are being built).
    std::condition_variable gate;
    bool gateOpen = false;
    int jobsAllowed = 0;
    const auto job = [&] (int jobIndex) {
        {
            std::unique_lock lock (finishedLock);
            gate.wait (lock, [&] { return gateOpen; });
            if (jobIndex >= jobsAllowed)
                return;
        }
        work();
    };

    std::vector<std::thread> workers;
    const int jobs = jobsFor (options, numItems);
    juce::String refusal;
    for (int j = 0; j < jobs; ++j)
    {
        try
        {
            workers.emplace_back (job, j);
        }
        catch (const std::system_error& e)
        {
            refusal = e.what();
            break;
        }
    }

    const int threadsStarted = (int) workers.size();
    const int allowed = refusal.isEmpty() ? threadsStarted : threadsStarted / 2;
    {
        const std::scoped_lock lock (finishedLock);
        jobsAllowed = allowed;
        jobsRunning = allowed;
        gateOpen = true;
    }
    gate.notify_all();

    const int rendering = std::max (1, allowed);
    if (jobsRun != nullptr)
        *jobsRun = rendering;

    if (refusal.isNotEmpty() && onNotice != nullptr)
        onNotice ("the system started " + juce::String (threadsStarted) + " of " + juce::String (jobs) + " jobs (" + refusal
                  + "); rendering " + juce::String (rendering) + (rendering == 1 ? " file" : " files") + " at once");

    // With no job running (none allowed, or each ended short of memory), this
    // thread renders what is left.
    bool renderHere = false;
    {
        const std::scoped_lock lock (finishedLock);
        if (jobsRunning == 0)
        {
            ++jobsRunning;
            renderHere = true;
        }
    }
    if (renderHere)
        work();

    int failed = 0;
    for (int reported = 0; reported < numItems;)
    {
        std::deque<BatchResult> ready;
        {
            std::unique_lock lock (finishedLock);
            finishedChanged.wait_for (lock, std::chrono::milliseconds (100), [&] { return ! finished.empty(); });
            ready.swap (finished);
        }

        for (const auto& outcome : ready)
        {
            failed += outcome.result.failed() ? 1 : 0;
            ++reported;
            if (onFinished != nullptr)
                onFinished (outcome);
        }

        if (onProgress != nullptr)
        {
            double sum = 0.0;
            for (int i = 0; i < numItems; ++i)
                sum += (double) shareDone[(size_t) i].load();
            onProgress (sum / numItems, reported);
        }
    }

    for (auto& worker : workers)
        worker.join();

    return failed;
}
} // namespace render
