#pragma once

#include "CommandLine.h"
#include "Processor.h"

#include <memory>
#include <mutex>

namespace render
{
// Processors are made, set up and destroyed one at a time: the framework's
// parameter and timer machinery they build on is meant for one thread.
// Processing itself runs in parallel, each processor on its own.
std::mutex& processorSetupLock();

// A processor that is destroyed under the setup lock.
struct SetUpProcessor
{
    std::unique_ptr<DoublerProcessor> processor;

    ~SetUpProcessor();
};

// A processor with the preset, the state file and the assignments applied, in
// that order.
juce::Result setUpProcessor (const RenderOptions& options, SetUpProcessor& instance);

// Whether every --set assignment is one the processor takes (a state file
// does not change that).
juce::Result checkAssignments (const RenderOptions& options);
} // namespace render
