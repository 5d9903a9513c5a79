// The host-session fuzzer's seeds and the sessions it found faults with
// (tests/fuzz/host-session-regressions), replayed through the CLAP and the
// VST3: every property of HostSession.h must hold for each.

#include "HostSession.h"
#include "HostSessionSeeds.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The plug-in runs headless here, as in the fuzzer.
class HostSessionReplay : public ::testing::Test
{
protected:
    void SetUp() override { ::unsetenv ("DISPLAY"); }
};
} // namespace

TEST_F (HostSessionReplay, SeedSessionsKeepEveryProperty)
{
    for (const auto& [name, bytes] : hostsession::seeds())
        EXPECT_EQ (hostsession::check (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size()), "") << name;
}

TEST_F (HostSessionReplay, SessionsThatOnceFailedKeepEveryProperty)
{
    const juce::File folder (VX_HOST_SESSION_REGRESSIONS);
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*");
    for (const auto& file : files)
    {
        if (file.getFileName().startsWith ("."))
            continue;
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        EXPECT_EQ (hostsession::check (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize()), "")
            << file.getFileName();
    }
}
