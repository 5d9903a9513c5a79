#pragma once

// What the CLAP host tests share: the loaded module, the plug-in's ID, the
// renderer run as a child process for reference output and state.

#include "ClapHost.h"
#include "OfflineProcessing.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline constexpr const char* kClapId = "com.tollervane.vo-zuvozez";

// Loaded on first use and kept for the process.
inline claphost::Library& clapLibrary()
{
    static claphost::Library library (VX_CLAP_BINARY);
    return library;
}

struct RendererResult
{
    juce::AudioBuffer<float> audio;
    std::vector<unsigned char> state;
};

// `zuvozez render` on `input` (written as a 32-bit float WAV) with the
// settings as `--set ID=TEXT`, in blocks of `blockSize`, no tail, float output;
// with `saveState` also the state blob it used.
template <typename Settings>
RendererResult renderWithZuvozez (const juce::AudioBuffer<float>& input, double rate, int blockSize,
                                  const Settings& settings, bool saveState)
{
    RendererResult result;
    const juce::TemporaryFile in (".wav"), out (".wav"), state (".state");
    if (! offline::writeWav (in.getFile(), input, rate))
    {
        ADD_FAILURE() << "cannot write " << in.getFile().getFullPathName();
        return result;
    }

    juce::StringArray command { VX_ZUVOZEZ_PATH, "render", in.getFile().getFullPathName(), out.getFile().getFullPathName(),
                                "--float", "--no-tail", "--quiet", "--block", juce::String (blockSize) };
    for (const auto& s : settings)
        command.addArray ({ "--set", juce::String (s.id) + "=" + s.text });
    if (saveState)
        command.addArray ({ "--save-state", state.getFile().getFullPathName() });

    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdErr))
    {
        ADD_FAILURE() << "cannot start " << VX_ZUVOZEZ_PATH;
        return result;
    }
    const auto messages = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (600000) || process.getExitCode() != 0)
    {
        ADD_FAILURE() << "zuvozez failed: " << messages;
        return result;
    }

    if (auto audio = offline::readAudio (out.getFile()))
        result.audio = audio->samples;
    else
        ADD_FAILURE() << "cannot read the renderer's output";

    if (saveState)
    {
        juce::MemoryBlock blob;
        EXPECT_TRUE (state.getFile().loadFileAsData (blob));
        const auto* first = static_cast<const unsigned char*> (blob.getData());
        result.state.assign (first, first + blob.getSize());
    }
    return result;
}
