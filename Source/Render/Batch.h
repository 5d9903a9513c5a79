#pragma once

#include "BatchOutputs.h"

#include <functional>

namespace render
{
struct BatchResult
{
    int index = 0; // into the items
    juce::Result result = juce::Result::ok();
    RenderReport report;
};

// Names the outputs, checks what would fail every file (an unknown
// parameter, a bad state file), gives each input that cannot be read its
// problem at once (a FIFO never blocks the batch), and creates the output
// folder if some file is to be rendered.
juce::Result planBatch (const RenderOptions& options, juce::Array<BatchItem>& items);

// Renders the items `options.jobs` at a time (default: one per core), each
// with its own processor, so each output is what a render of that file alone
// gives. A failing file does not stop the others. `onFinished` (for each item
// as it completes), `onProgress` (the whole batch's share done, 0..1) and
// `onNotice` (when fewer jobs than asked for could be started: the system
// refused a thread) are called on the calling thread. Returns the number of
// failed items; `jobsRun` receives the number of jobs that ran.
int runBatch (const RenderOptions& options,
              const juce::Array<BatchItem>& items,
              const std::function<void (const BatchResult&)>& onFinished,
              const std::function<void (double fractionDone, int filesDone)>& onProgress = {},
              const std::function<void (const juce::String&)>& onNotice = {},
              int* jobsRun = nullptr);

// The number of jobs a batch of `numItems` files asks for at once.
int jobsFor (const RenderOptions& options, int numItems);
} // namespace render
