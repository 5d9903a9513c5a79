/*
 * Makes processors and applies the options to them while holding one process-wide mutex, and
 * destroys them under the same mutex. The mutex is not recursive, so a SetUpProcessor must never
 * be destroyed by a thread that already holds it.
 */
#include "ProcessorSetup.h"

#include "ParameterAssignment.h"
#include "StateFile.h"

namespace render
{
std::mutex& processorSetupLock()
{
    // A function-local static is made on first use, safely even when several threads arrive at
    // once.
    static std::mutex lock;
    return lock;
}

SetUpProcessor::~SetUpProcessor()
{
    // The reset is explicit because members are destroyed after this body, when the lock would
    // already be released.
    const std::scoped_lock lock (processorSetupLock());
    processor.reset();
}

juce::Result setUpProcessor (const RenderOptions& options, SetUpProcessor& instance)
{
    const std::scoped_lock lock (processorSetupLock());
    // On a failure below, the processor stays in the instance and goes with it, once this lock is
    // released.
    instance.processor = std::make_unique<DoublerProcessor>();

    if (options.preset != nullptr)
        if (auto r = factorypresets::apply (*options.preset, *instance.processor); r.failed())
            return r;

    if (options.stateToLoad)
        if (auto r = loadStateFile (*instance.processor, *options.stateToLoad); r.failed())
            return r;

    // Applied last, so an assignment overrides the value a preset or state file gave the same
    // parameter.
    for (const auto& assignment : options.assignments)
        if (auto r = parameters::applyParameterAssignment (*instance.processor, assignment); r.failed())
            return r;

    return juce::Result::ok();
}

juce::Result checkAssignments (const RenderOptions& options)
{
    if (options.assignments.isEmpty())
        return juce::Result::ok();

    // Declared before the lock, so it is destroyed after the lock is released; the other order
    // would make its destructor wait for a mutex this thread holds.
    SetUpProcessor scratch;
    const std::scoped_lock lock (processorSetupLock());
    scratch.processor = std::make_unique<DoublerProcessor>();

    for (const auto& assignment : options.assignments)
        if (auto r = parameters::applyParameterAssignment (*scratch.processor, assignment); r.failed())
            return r;

    return juce::Result::ok();
}
} // namespace render
