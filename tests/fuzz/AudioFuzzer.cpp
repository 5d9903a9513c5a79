// libFuzzer target for the renderer's input path (tests/fuzz/AudioFuzzing.h):
// every input is opened from memory as an audio file, a few blocks of it run
// through one long-lived processor and into JUCE's WAV writer; a broken
// property aborts with the reason (ProcessorFuzzTarget.h), so libFuzzer saves
// the input.
//
// With VX_FUZZ_SEED_DIR set, tiny files of every container and sample format
// read (and the crafted inputs that once broke the renderer) are written into
// that folder at start-up, before libFuzzer reads its corpus folders.

#include "AudioFuzzing.h"
#include "ProcessorFuzzTarget.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    vxfuzz::processor();
    vxfuzz::writeSeedsIfAsked ([] (auto&& write) {
        for (const auto& seed : vxtest::seedFiles())
            write (juce::String (seed.name), seed.bytes.data(), seed.bytes.size());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return vxfuzz::verdict ("audio input", vxtest::runAudioInput (vxfuzz::processor(), data, size));
}
