// libFuzzer target for the renderer's input path (tests/fuzz/AudioFuzzing.h):
// every input is opened from memory as an audio file, a few blocks of it run
// through one long-lived processor and into JUCE's WAV writer; a broken
// property aborts with the reason, so libFuzzer saves the input.
//
// With VX_FUZZ_SEED_DIR set, tiny files of every container and sample format
// read (and the crafted inputs that once broke the renderer) are written into
// that folder at start-up, before libFuzzer reads its corpus folders.

#include "AudioFuzzing.h"

#include <cstdio>
#include <cstdlib>

namespace
{
DoublerProcessor* processor = nullptr;

void writeSeeds (const char* folder)
{
    const juce::File dir (juce::File::getCurrentWorkingDirectory().getChildFile (folder));
    dir.createDirectory();
    for (const auto& seed : vxtest::seedFiles())
        if (! seed.bytes.empty())
            dir.getChildFile ("seed-" + juce::String (seed.name)).replaceWithData (seed.bytes.data(), seed.bytes.size());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // As in StateFuzzer: JUCE and the processor live for the whole run.
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInitialiser);
    processor = new DoublerProcessor();

    if (const char* seedDir = std::getenv ("VX_FUZZ_SEED_DIR"))
        writeSeeds (seedDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto problem = vxtest::runAudioInput (*processor, data, size);
    if (! problem.empty())
    {
        std::fprintf (stderr, "audio input property violated: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
