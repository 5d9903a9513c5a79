#pragma once

#include "DoublerConstants.h"

#include <array>
#include <atomic>

// What the audio thread publishes once per block for the editor side, with
// atomic stores; the screen and the meter read it with atomic loads. A reader
// may see values of two consecutive blocks mixed; each single value is whole.
struct PublishedValues
{
    // A voicePan of 99 marks a voice that is not in use.
    std::array<std::atomic<float>, engine::kNumVoices> voicePan {};
    std::array<std::atomic<float>, engine::kNumVoices> voiceCents {};
    std::array<std::atomic<float>, engine::kNumVoices> voiceDelayMs {};
    std::atomic<float> outLevelDb { -100.0f };
    std::atomic<float> inLevelDb { -100.0f };
};
