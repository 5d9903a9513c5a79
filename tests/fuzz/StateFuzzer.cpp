// libFuzzer target for DoublerProcessor::setStateInformation: every input is
// restored into one long-lived processor and must keep the state property of
// StateFuzzing.h (ProcessorFuzzTarget.h: set-up, seeds and verdict).
//
// With VX_FUZZ_SEED_DIR set, the seed blobs (real saved states and one of every
// malformed kind) are written into that folder at start-up, before libFuzzer
// reads its corpus folders.

#include "ProcessorFuzzTarget.h"
#include "StateFuzzing.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    vxfuzz::processor();
    vxfuzz::writeSeedsIfAsked ([] (auto&& write) {
        for (const auto& [name, blob] : vxtest::seedBlobs())
            write (juce::String (name), blob.getData(), blob.getSize());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return vxfuzz::verdict ("state", vxtest::checkStateInput (vxfuzz::processor(), data, size));
}
