// libFuzzer target for a host's whole session with the plug-in, through the
// CLAP or the VST3 (HostSession.h): every input is played on fresh instances,
// twice, and must keep the session's properties.
//
// With VX_FUZZ_SEED_DIR set, the seed sessions (HostSessionSeeds.h) are
// written into that folder at start-up, before libFuzzer reads its corpus
// folders.

#include "HostSession.h"
#include "HostSessionSeeds.h"
#include "ProcessorFuzzTarget.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Headless, as a render server runs a plug-in: the editor is made only
    // where that allows, and no X server is ever guessed.
    ::unsetenv ("DISPLAY");
    vxfuzz::writeSeedsIfAsked ([] (auto&& write) {
        for (const auto& [name, bytes] : hostsession::seeds())
            write (juce::String (name), bytes.data(), bytes.size());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return vxfuzz::verdict ("host session", hostsession::check (data, size));
}
