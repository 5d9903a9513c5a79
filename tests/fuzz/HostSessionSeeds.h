#pragma once

// Seed sessions for the host-session fuzzer and its replay test: the hosted
// rows' sessions written in the session's bytes (HostSession.h), each for
// the CLAP and for the VST3.

#include <string>
#include <utility>
#include <vector>

namespace hostsession
{
// Builds a session's bytes step by step.
class Script
{
public:
    // Rates by index: 0 44.1 kHz, 1 48 kHz, 2 96 kHz, ... 8 0 Hz, 10 NaN, 12 1e39 Hz.
    // Blocks by index: 0 256, 1 1, 2 32, 3 64, 4 512, 5 1024, 6 4096.
    Script& activate (int rate, int block, bool mono = false) { return add ({ 'A', (char) rate, (char) block, (char) mono }); }
    Script& deactivate() { return add ({ 'D' }); }
    // Frames by choice: 0 the announced block, 1 none, 2 one, 3 one less, 4 one more, 5 twice, 6 three, 7 a hundred.
    Script& process (int frames = 0, int level = 0) { return add ({ 'P', (char) frames, (char) level, 0 }); }
    // One process call with a change: values by index 0 0.0, 1 1.0, 2 0.25,
    // 3 0.7377, 4 1/3, 5 -1, 6 2, 7 NaN, 8 +inf, 9 -inf, 10 raw/255.
    Script& processWith (int parameter, int value, int raw = 0, int offset = 0, int frames = 0)
    {
        return add ({ 'P', (char) frames, 0, 1, (char) parameter, (char) value, (char) raw, (char) offset });
    }
    Script& bypass (bool on) { return add ({ 'B', (char) on }); }
    Script& save() { return add ({ 'S' }); }
    // Which: 0 the last saved, 1 the other format's, 2 a default one, 3 a damaged copy, 4 empty, 5 cut in half.
    Script& load (int which, int where = 0) { return add ({ 'L', (char) which, (char) where }); }
    Script& editor() { return add ({ 'E' }); }
    Script& reset() { return add ({ 'R' }); }
    Script& hostSide (int parameter, int value, int raw = 0) { return add ({ 'F', (char) parameter, (char) value, (char) raw }); }
    Script& inPlace() { return add ({ 'I' }); }
    Script& repeat (int times, int frames = 0)
    {
        for (int i = 0; i < times; ++i)
            process (frames);
        return *this;
    }

    std::string bytes;

private:
    Script& add (std::initializer_list<char> step)
    {
        bytes.append (step.begin(), step.end());
        return *this;
    }
};

inline std::vector<std::pair<std::string, std::string>> seeds()
{
    std::vector<std::pair<std::string, Script>> scripts {
        { "play", Script().activate (1, 0).repeat (6).processWith (2, 2).processWith (1, 1).repeat (4).save().load (0).repeat (2) },
        { "bypass", Script().activate (0, 4).repeat (2).bypass (true).repeat (4).bypass (false).repeat (2) },
        { "bypass-mono", Script().activate (1, 0, true).bypass (true).repeat (4).processWith (1, 1).bypass (false).repeat (2) },
        { "not-numbers", Script().activate (1, 0).processWith (2, 7).processWith (0, 8).processWith (7, 9).processWith (5, 7).repeat (3).save() },
        { "out-of-range", Script().activate (1, 0).processWith (6, 5).processWith (8, 6).processWith (1, 3).save().load (0) },
        { "long-blocks", Script().activate (0, 2).repeat (3, 5).repeat (2, 4).repeat (2, 7).process (1).process (2) },
        { "states", Script().activate (1, 0).process().save().load (1).process().load (3, 17).load (4).load (5).load (2).process() },
        { "odd-rates", Script().activate (8, 0).process().activate (10, 0).process().activate (12, 1).process().activate (13, 0).process() },
        { "extreme-rates", Script().activate (6, 6).process().activate (5, 3).process().activate (15, 0).process().activate (14, 0).process() },
        { "editor", Script().editor().activate (1, 0).repeat (3).editor().process().editor() },
        { "reset-in-place", Script().inPlace().activate (2, 4).repeat (3).reset().repeat (2).inPlace().process() },
        { "host-side", Script().hostSide (1, 3).hostSide (2, 7).save().activate (1, 0).process().hostSide (0, 1).process() },
        { "out-of-order", Script().process().deactivate().activate (1, 0).activate (0, 4).process().deactivate().process().reset() },
    };

    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& [name, script] : scripts)
        for (const char format : { 'c', 'v' })
            result.push_back ({ std::string (format == 'c' ? "clap-" : "vst3-") + name, std::string (1, format) + script.bytes });
    return result;
}
} // namespace hostsession
