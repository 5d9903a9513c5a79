// libFuzzer target for DoublerProcessor::setStateInformation: every input is
// restored into one long-lived processor and must keep the state property of
// StateFuzzing.h; a violation aborts with the reason, so libFuzzer saves the
// input as a crash artifact.
//
// With VX_FUZZ_SEED_DIR set, the seed blobs (real saved states and one of every
// malformed kind) are written into that folder at start-up, before libFuzzer
// reads its corpus folders.

#include "StateFuzzing.h"

#include <cstdio>
#include <cstdlib>

namespace
{
DoublerProcessor* processor = nullptr;

void writeSeeds (const char* folder)
{
    const juce::File dir (juce::File::getCurrentWorkingDirectory().getChildFile (folder));
    dir.createDirectory();
    for (const auto& [name, blob] : vxtest::seedBlobs())
        dir.getChildFile ("seed-" + juce::String (name)).replaceWithData (blob.getData(), blob.getSize());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The processor's parameter tree runs a timer, so JUCE and its message
    // thread (this one) are set up once and kept for the whole run. Both stay
    // alive until the process ends: shutting JUCE down from a static
    // destructor would run after JUCE's own statics are gone.
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInitialiser);
    processor = new DoublerProcessor();

    if (const char* seedDir = std::getenv ("VX_FUZZ_SEED_DIR"))
        writeSeeds (seedDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto problem = vxtest::checkStateInput (*processor, data, size);
    if (! problem.empty())
    {
        std::fprintf (stderr, "state property violated: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
