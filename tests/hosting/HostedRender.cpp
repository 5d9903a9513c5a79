// Plays a fixed input through the CLAP or the VST3, loaded by the project's
// own test hosts (tests/clap/ClapHost.h, tests/hosting/Vst3TestHost.h), and
// writes the output as raw 32-bit floats, interleaved. Free of JUCE, so it
// builds for every processor the plug-ins are built for: the packages'
// checks run its arm64 build under qemu-user on the arm64 plug-ins and
// compare the bytes with this machine's build on this machine's plug-ins.
//
// Usage: VxHostedRender clap|vst3 PLUGIN OUTPUT RATE CHANNELS [NAME=TEXT...]
//   PLUGIN    the .clap, or the VST3 bundle's library
//   CHANNELS  1 (mono in, stereo out) or 2
//   NAME=TEXT a parameter by the name the host shows, set from its text as
//             a host's automation does at the first block

#include "ClapHost.h"
#include "Vst3TestHost.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

// The host's run loop interface ID (the SDK sources compiled in define the others).
namespace Steinberg
{
DEF_CLASS_IID (Linux::IRunLoop)
}

namespace
{
// The block size announced to both formats and the most frames one process call gets; the last
// block may be shorter.
constexpr int kBlock = 512;

// One NAME=TEXT argument; the text stays unparsed until the plug-in itself turns it into a value.
struct Setting
{
    std::string name, text;
};

// One second and a part block of noise, the same on every processor: each
// value is an integer scaled by a power of two.
std::vector<std::vector<float>> makeInput (int channels, int frames)
{
    std::vector<std::vector<float>> input ((size_t) channels, std::vector<float> ((size_t) frames));
    // The seed must not be zero, since shifts and XORs would keep a zero state at zero. The state
    // runs on from one channel into the next, so two channels differ, while a mono input equals
    // the first channel of a stereo one of the same length.
    uint32_t state = 0x2545f491u;
    for (auto& channel : input)
        for (auto& sample : channel)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // Dropping 8 bits leaves 24, which a float holds exactly, so neither the conversion
            // nor the scaling rounds: 0x800000 becomes exactly 0.5.
            sample = (float) (int32_t) (state >> 8) * 0x1p-24f;
        }
    return input;
}

// Runs `processBlock (inputs, outputs, frames, blockIndex)` over the input in
// blocks, into a stereo output.
template <typename ProcessBlock>
std::vector<std::vector<float>> playThrough (const std::vector<std::vector<float>>& input, ProcessBlock&& processBlock)
{
    // Needs at least one channel, and all channels as long as the first.
    const auto frames = input.front().size();
    std::vector<std::vector<float>> output (2, std::vector<float> (frames));
    std::vector<std::vector<float>> inBlock (input.size(), std::vector<float> (kBlock));
    // The input pointers are taken once and reused for each block, so inBlock must not be resized
    // after this. The output pointers are set anew per block.
    std::vector<float*> ins, outs (2);
    for (auto& channel : inBlock)
        ins.push_back (channel.data());

    for (size_t start = 0, block = 0; start < frames; start += kBlock, ++block)
    {
        const auto n = std::min<size_t> (kBlock, frames - start);
        // The callback takes writable pointers while the input is const, so the plug-in gets a
        // copy. In a short last block, the samples past n are left over from the block before;
        // only the frame count keeps them out.
        for (size_t c = 0; c < input.size(); ++c)
            std::copy_n (input[c].begin() + (long) start, n, inBlock[c].begin());
        // The plug-in writes straight into the result at this block's offset, so nothing is copied
        // back, and writing more than n frames in the last block would run past the end.
        for (size_t c = 0; c < 2; ++c)
            outs[c] = output[c].data() + start;
        processBlock (ins, outs, (int) n, block);
    }
    return output;
}

//==============================================================================
std::vector<std::vector<float>> renderClap (const char* path, double rate, const std::vector<std::vector<float>>& input,
                                            const std::vector<Setting>& settings)
{
    // Static, so the library is unloaded only at program exit, after the host and instance below
    // are gone. It is built from the path of the first call.
    static claphost::Library library (path);
    if (library.factory == nullptr || library.factory->get_plugin_count (library.factory) == 0)
        throw std::runtime_error ("the CLAP offers no plug-in");
    const auto* descriptor = library.factory->get_plugin_descriptor (library.factory, 0);
    // Declared before the instance, so that it is destroyed after it.
    claphost::Host host;
    claphost::Instance instance (library, host, descriptor->id);

    // Only mono needs a choice; stereo input takes the layout the plug-in starts with. CLAP lets a
    // configuration be selected only while the plug-in is deactivated, so this comes before
    // activate.
    if (input.size() == 1)
    {
        const auto* configs = instance.extension<clap_plugin_audio_ports_config_t> (CLAP_EXT_AUDIO_PORTS_CONFIG);
        clap_audio_ports_config_t mono {};
        bool selected = false;
        // Goes on to the next mono configuration if selecting one fails. Without the extension the
        // loop never runs and the check below throws.
        for (uint32_t i = 0; configs != nullptr && i < configs->count (instance.plugin) && ! selected; ++i)
            if (configs->get (instance.plugin, i, &mono) && mono.main_input_channel_count == 1)
                selected = configs->select (instance.plugin, mono.id);
        if (! selected)
            throw std::runtime_error ("the CLAP offers no mono input");
    }

    const auto* params = instance.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    if (params == nullptr)
        throw std::runtime_error ("the CLAP has no parameters extension");
    claphost::InputEvents firstBlock;
    for (const auto& setting : settings)
    {
        clap_param_info_t info {};
        bool found = false;
        // Stops at the first exact, case-sensitive match, so info still describes that parameter
        // after the loop.
        for (uint32_t i = 0; i < params->count (instance.plugin) && ! found; ++i)
            found = params->get_info (instance.plugin, i, &info) && setting.name == info.name;
        double value = 0.0;
        if (! found)
            throw std::runtime_error ("the CLAP has no parameter named " + setting.name);
        // The value is in the parameter's own plain range, as CLAP events carry it, not normalised
        // as in the VST3.
        if (! params->text_to_value (instance.plugin, info.id, setting.text.c_str(), &value))
            throw std::runtime_error ("the CLAP does not read \"" + setting.text + "\" for " + setting.name);
        firstBlock.addValue (0, info.id, info.cookie, value);
    }

    if (! instance.activate (rate, kBlock))
        throw std::runtime_error ("the CLAP did not activate");
    const claphost::InputEvents none;
    claphost::OutputEvents events;
    // The settings go out with block 0 only, and later blocks get the empty list. The last
    // argument is the position in frames: block 3 starts at 1536. Any status but an error lets the
    // render go on.
    return playThrough (input, [&] (std::vector<float*>& ins, std::vector<float*>& outs, int frames, size_t block) {
        if (instance.process (ins, outs, (uint32_t) frames, block == 0 ? firstBlock : none, events, (int64_t) (block * kBlock))
            == CLAP_PROCESS_ERROR)
            throw std::runtime_error ("the CLAP's process failed");
    });
}

//==============================================================================
std::u16string utf16 (const std::string& ascii)
{
    // Widens each char to one UTF-16 unit without decoding, so names and texts must be ASCII.
    return std::u16string (ascii.begin(), ascii.end());
}

std::vector<std::vector<float>> renderVst3 (const char* path, double rate, const std::vector<std::vector<float>>& input,
                                            const std::vector<Setting>& settings)
{
    using namespace Steinberg;
    vst3host::Instance plugin (path);
    if (! plugin.isValid() || plugin.controller == nullptr)
        throw std::runtime_error ("the VST3 did not load");

    vst3host::BlockStartChanges firstBlock;
    for (const auto& setting : settings)
    {
        Vst::ParameterInfo info {};
        bool found = false;
        for (int32 i = 0; i < plugin.controller->getParameterCount() && ! found; ++i)
            found = plugin.controller->getParameterInfo (i, info) == kResultOk
                && utf16 (setting.name) == reinterpret_cast<const char16_t*> (info.title);
        if (! found)
            throw std::runtime_error ("the VST3 has no parameter named " + setting.name);
        // A named, non-const string, because getParamValueByString takes a writable pointer. The
        // value it gives back is normalised, from 0 to 1.
        auto text = utf16 (setting.text);
        Vst::ParamValue value = 0.0;
        if (plugin.controller->getParamValueByString (info.id, reinterpret_cast<Vst::TChar*> (text.data()), value) != kResultOk)
            throw std::runtime_error ("the VST3 does not read \"" + setting.text + "\" for " + setting.name);
        firstBlock.add (info.id, value);
    }

    Vst::SpeakerArrangement in = input.size() == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
    Vst::SpeakerArrangement out = Vst::SpeakerArr::kStereo;
    // Must precede start, as VST3 allows a new arrangement only while the component is inactive.
    if (plugin.processor->setBusArrangements (&in, 1, &out, 1) != kResultTrue)
        throw std::runtime_error ("the VST3 refuses the input's channels");
    plugin.start (rate, kBlock);
    auto output = playThrough (input, [&] (std::vector<float*>& ins, std::vector<float*>& outs, int frames, size_t block) {
        if (plugin.process (ins, outs, frames, block == 0 ? &firstBlock : nullptr) != kResultOk)
            throw std::runtime_error ("the VST3's process failed");
    });
    plugin.stop();
    return output;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 6)
    {
        std::fprintf (stderr, "usage: %s clap|vst3 PLUGIN OUTPUT RATE CHANNELS [NAME=TEXT...]\n", argv[0]);
        // Status 2 means bad arguments, 1 a failed render or write.
        return 2;
    }
    const std::string format = argv[1];
    // Text with no leading number reads as 0 here and for the channels, which the check below
    // turns away.
    const double rate = std::atof (argv[4]);
    const int channels = std::atoi (argv[5]);
    if ((format != "clap" && format != "vst3") || rate < 8000.0 || rate > 384000.0 || (channels != 1 && channels != 2))
    {
        std::fprintf (stderr, "%s: clap or vst3, a rate from 8000 to 384000 and 1 or 2 channels\n", argv[0]);
        return 2;
    }
    std::vector<Setting> settings;
    for (int i = 6; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Splits at the first equals sign, so the text may hold more of them: "A=b=c" sets A to
        // "b=c".
        const auto equals = arg.find ('=');
        if (equals == std::string::npos)
        {
            std::fprintf (stderr, "%s: a setting is NAME=TEXT, not %s\n", argv[0], argv[i]);
            return 2;
        }
        settings.push_back ({ arg.substr (0, equals), arg.substr (equals + 1) });
    }

    try
    {
        // The extra 170 frames make the part block: at 44100 the input is 44270 frames, 86 full
        // blocks and one of 238.
        const auto input = makeInput (channels, (int) rate + kBlock / 3);
        const auto output = format == "clap" ? renderClap (argv[2], rate, input, settings)
                                             : renderVst3 (argv[2], rate, input, settings);
        std::vector<float> interleaved;
        for (size_t i = 0; i < output[0].size(); ++i)
            for (const auto& channel : output)
                interleaved.push_back (channel[i]);

        auto* file = std::fopen (argv[3], "wb");
        const bool written = file != nullptr
            && std::fwrite (interleaved.data(), sizeof (float), interleaved.size(), file) == interleaved.size();
        // fclose runs even after a short write, so the file is closed either way; its own failure
        // counts too, since buffered data may reach the disk only then.
        if (file == nullptr || std::fclose (file) != 0 || ! written)
            throw std::runtime_error (std::string ("cannot write ") + argv[3]);
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
