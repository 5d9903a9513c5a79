#pragma once

// What the libFuzzer targets share: JUCE and one processor set up once for
// the whole run, the seed folder written at start-up, and a broken property
// reported as an abort, so that libFuzzer saves the input as a crash artifact.

#include "Processor.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vxfuzz
{
// The processor every input of the run goes through. The processor's
// parameter tree runs a timer, so JUCE and its message thread (this one) are
// set up first. Both stay alive until the process ends: shutting JUCE down
// from a static destructor would run after JUCE's own statics are gone.
inline DoublerProcessor& processor()
{
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    static auto* instance = new DoublerProcessor();
    juce::ignoreUnused (juceInitialiser);
    return *instance;
}

// With VX_FUZZ_SEED_DIR set, writes each seed as "seed-<name>" into that
// folder before libFuzzer reads its corpus folders. `forEachSeed` calls its
// argument with each seed's name, data and size.
template <typename ForEachSeed>
void writeSeedsIfAsked (ForEachSeed&& forEachSeed)
{
    const char* folder = std::getenv ("VX_FUZZ_SEED_DIR");
    if (folder == nullptr)
        return;

    const juce::File dir (juce::File::getCurrentWorkingDirectory().getChildFile (folder));
    dir.createDirectory();
    forEachSeed ([&dir] (const juce::String& name, const void* data, size_t size) {
        if (size > 0)
            dir.getChildFile ("seed-" + name).replaceWithData (data, size);
    });
}

// libFuzzer's verdict on one input: an empty `problem` passes; anything else
// is printed and aborts.
inline int verdict (const char* property, const std::string& problem)
{
    if (problem.empty())
        return 0;
    std::fprintf (stderr, "%s property violated: %s\n", property, problem.c_str());
    std::abort();
}
} // namespace vxfuzz
