// The renderer's input side (Source/Render/AudioInput.*): every container and
// sample format read, and every kind of damaged or hostile file refused before
// anything is rendered, through the reader and through the built program.
// Each file is made here: by libsndfile for whole files, by hand (a few bytes)
// for crafted headers.

#include "AudioFuzzing.h"
#include "AudioInput.h"
#include "OfflineProcessing.h"
#include "RendererRuns.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using ::testing::HasSubstr;

namespace
{
using Bytes = std::vector<std::uint8_t>;
using renderer_runs::ProgramRun;
using renderer_runs::TempFolder;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
 #else
constexpr bool kAddressSanitizer = false;
 #endif
#else
constexpr bool kAddressSanitizer = false;
#endif

void put (Bytes& b, const char* tag)
{
    b.insert (b.end(), tag, tag + 4);
}
void putLE (Bytes& b, std::uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back ((std::uint8_t) (v >> (8 * i)));
}
void putBE (Bytes& b, std::uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        b.push_back ((std::uint8_t) (v >> (8 * i)));
}

// A WAV file by hand: fmt chunk, optional chunks, data chunk (size as given, or the data's).
struct WavSpec
{
    WavSpec (int formatTag = 1, int numChannels = 1, int sampleRate = 8000, int bitsPerSample = 16, int bytesPerFrame = 2,
             Bytes samples = {}, std::int64_t declaredBytes = -1, Bytes otherChunks = {})
        : tag (formatTag), channels (numChannels), rate (sampleRate), bits (bitsPerSample), blockAlign (bytesPerFrame),
          data (std::move (samples)), declaredDataBytes (declaredBytes), chunksBeforeData (std::move (otherChunks))
    {
    }

    int tag, channels, rate, bits, blockAlign;
    Bytes data;
    std::int64_t declaredDataBytes; // -1: the data's own size
    Bytes chunksBeforeData;
};

Bytes wavFile (const WavSpec& spec)
{
    Bytes body;
    put (body, "WAVE");
    put (body, "fmt ");
    putLE (body, 16, 4);
    putLE (body, (std::uint64_t) spec.tag, 2);
    putLE (body, (std::uint64_t) spec.channels, 2);
    putLE (body, (std::uint64_t) spec.rate, 4);
    putLE (body, (std::uint64_t) (spec.rate * spec.blockAlign), 4);
    putLE (body, (std::uint64_t) spec.blockAlign, 2);
    putLE (body, (std::uint64_t) spec.bits, 2);
    body.insert (body.end(), spec.chunksBeforeData.begin(), spec.chunksBeforeData.end());
    put (body, "data");
    putLE (body, spec.declaredDataBytes >= 0 ? (std::uint64_t) spec.declaredDataBytes : spec.data.size(), 4);
    body.insert (body.end(), spec.data.begin(), spec.data.end());

    Bytes file;
    put (file, "RIFF");
    putLE (file, body.size(), 4);
    file.insert (file.end(), body.begin(), body.end());
    return file;
}

Bytes pcm16 (std::initializer_list<int> values)
{
    Bytes b;
    for (const auto v : values)
        putLE (b, (std::uint64_t) (std::uint16_t) (std::int16_t) v, 2);
    return b;
}

bool save (const juce::File& file, const Bytes& bytes) { return file.replaceWithData (bytes.data(), bytes.size()); }

Bytes load (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* p = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (p, p + block.getSize());
}

// Writes interleaved samples with libsndfile; false if it cannot.
bool writeSndfile (const juce::File& file, int format, int channels, int rate, const std::vector<float>& interleaved)
{
    SF_INFO info {};
    info.format = format;
    info.channels = channels;
    info.samplerate = rate;
    auto* out = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (out == nullptr)
        return false;
    const auto frames = (sf_count_t) interleaved.size() / channels;
    bool ok = false;
    const int subtype = format & SF_FORMAT_SUBMASK;
    if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE)
        ok = sf_writef_float (out, interleaved.data(), frames) == frames;
    else
    {
        // Integers as 32-bit words: libsndfile scales floats by 32767 on the
        // way out but by 1/32768 on the way in, which is not exact.
        std::vector<int> words (interleaved.size());
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = (int) std::clamp (std::lround ((double) interleaved[i] * 2147483648.0), (long) INT32_MIN, (long) INT32_MAX);
        ok = sf_writef_int (out, words.data(), frames) == frames;
    }
    return sf_close (out) == 0 && ok;
}

// A 440 Hz tone at half scale, each sample a multiple of 1/32768 (exact in 16 bits).
std::vector<float> tone (int channels, int frames, int rate)
{
    std::vector<float> samples ((size_t) (channels * frames));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[(size_t) (i * channels + c)] = std::round (16384.0f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (c + 1) * i / rate)) / 32768.0f;
    return samples;
}

juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) reader.lengthInSamples);
    EXPECT_TRUE (reader.read (&buffer, 0, (int) reader.lengthInSamples, 0, true, true));
    return buffer;
}

juce::String refusal (const juce::File& file)
{
    juce::String error;
    const auto reader = render::openInput (file, error);
    return reader == nullptr ? error : juce::String ("(opened)");
}

// The file cut to `share` of its bytes, or with `count` bytes zeroed from `share` on.
Bytes cut (Bytes bytes, double share)
{
    bytes.resize ((size_t) ((double) bytes.size() * share));
    return bytes;
}
Bytes zeroed (Bytes bytes, double share, size_t count)
{
    const auto at = (size_t) ((double) bytes.size() * share);
    std::fill (bytes.begin() + (std::ptrdiff_t) at, bytes.begin() + (std::ptrdiff_t) std::min (bytes.size(), at + count), 0);
    return bytes;
}

Bytes sndfileBytes (int format, int channels, int rate, int frames)
{
    TempFolder temp;
    const auto file = temp.file ("made");
    if (! writeSndfile (file, format, channels, rate, tone (channels, frames, rate)))
        return {};
    return load (file);
}

// 131,072 empty labl chunks (1 MB), to go before a file's audio.
Bytes emptyLabelChunks()
{
    Bytes labels;
    for (int i = 0; i < 131072; ++i)
    {
        put (labels, "labl");
        putLE (labels, 0, 4);
    }
    return labels;
}

// A 9.7 KB WAV followed by a chunk (smpl, bext) whose size claims gigabytes.
Bytes wavWithHugeChunkAfterData (const char* tag, std::uint32_t size)
{
    auto file = wavFile ({ 1, 1, 8000, 16, 2, Bytes (9600, 0) });
    put (file, tag);
    putLE (file, size, 4);
    file.insert (file.end(), 60, 0x01);
    return file;
}

//==============================================================================
// Runs the built `zuvozez` with nothing on its standard input; `shellFirst`
// runs in the shell before it ("ulimit -v 200000; ").
ProgramRun runZuvozez (const juce::StringArray& arguments, const juce::String& shellFirst = {})
{
    return renderer_runs::runProgram (arguments, "exec </dev/null; " + shellFirst);
}
} // namespace

//==============================================================================
// Every container and sample format read, from a file and from memory: the
// layout, the rate and the length as written, lossless ones sample for sample.
TEST (AudioInput, ReadsEveryContainerAndSampleFormat)
{
    struct Case
    {
        const char* name;
        int format;
        int channels;
        int rate;
        bool lossless;
    };

    const Case cases[] = {
        { "WAV 16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, true },
        { "WAV 24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 96000, true },
        { "WAV 32-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, 48000, true },
        { "WAV float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, true },
        { "WAV double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, 48000, true },
        { "WAVE_FORMAT_EXTENSIBLE 24-bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 2, 48000, true },
        { "WAV IMA ADPCM", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 22050, false },
        { "RF64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, 48000, true },
        { "W64", SF_FORMAT_W64 | SF_FORMAT_PCM_24, 2, 48000, true },
        { "AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100, true },
        { "AIFF-C 64-bit float", SF_FORMAT_AIFF | SF_FORMAT_DOUBLE, 1, 44100, true },
        { "CAF", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 2, 48000, true },
        { "FLAC 16-bit", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, true },
        { "FLAC 24-bit", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 192000, true },
        { "Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, false },
        { "Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, 48000, false },
        { "MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder temp;
        const auto file = temp.file ("in");
        const int frames = c.rate / 2;
        const auto written = tone (c.channels, frames, c.rate);
        ASSERT_TRUE (writeSndfile (file, c.format, c.channels, c.rate, written)) << sf_strerror (nullptr);

        juce::String error;
        auto reader = render::openInput (file, error);
        ASSERT_NE (reader, nullptr) << error;
        EXPECT_EQ ((int) reader->numChannels, c.channels);
        EXPECT_EQ (reader->sampleRate, (double) c.rate);
        // IMA ADPCM holds whole blocks (of 1017 frames here): the last one is filled up.
        if (juce::String (c.name).contains ("ADPCM"))
            EXPECT_EQ (reader->lengthInSamples, (frames + 1016) / 1017 * 1017);
        else
            EXPECT_EQ (reader->lengthInSamples, frames);

        const auto samples = readAll (*reader);
        double errorEnergy = 0.0, signalEnergy = 0.0;
        float largest = 0.0f;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < frames; ++i)
            {
                const float expected = written[(size_t) (i * c.channels + ch)];
                const float difference = samples.getSample (ch, i) - expected;
                largest = std::max (largest, std::abs (difference));
                errorEnergy += (double) difference * difference;
                signalEnergy += (double) expected * expected;
            }

        if (c.lossless)
            EXPECT_EQ (largest, 0.0f);
        else
            EXPECT_LT (errorEnergy, 0.05 * signalEnergy) << "the decoded tone is not the tone written";

        // The same bytes from memory give the same reader.
        auto fromMemory = render::openInputFromMemory (juce::MemoryBlock (load (file).data(), load (file).size()), "memory", false, error);
        ASSERT_NE (fromMemory, nullptr) << error;
        EXPECT_EQ (fromMemory->lengthInSamples, reader->lengthInSamples);
        EXPECT_EQ (offline::maxDifference (readAll (*fromMemory), samples), 0.0f);
    }
}

// Sample depths stored in a wider container (12 bits in 16, 20 in 24) are
// read as their container holds them: exact, never silence.
TEST (AudioInput, ReadsOddBitDepthsExactly)
{
    struct Case
    {
        const char* name;
        WavSpec spec;
        std::vector<float> expected;
    };

    // clang-format off
    const Case cases[] = {
        { "12-bit", { 1, 1, 8000, 12, 2, pcm16 ({ 0x7ff0, -32768, 0x10, 0 }) }, { 32752.0f / 32768.0f, -1.0f, 16.0f / 32768.0f, 0.0f } },
        { "20-bit", { 1, 1, 8000, 20, 3, Bytes { 0xf0, 0xff, 0x7f, 0x00, 0x00, 0x80, 0x10, 0x00, 0x00 } },
          { 8388592.0f / 8388608.0f, -1.0f, 16.0f / 8388608.0f } },
        { "8-bit unsigned", { 1, 1, 8000, 8, 1, Bytes { 0xff, 0x00, 0x80 } }, { 127.0f / 128.0f, -1.0f, 0.0f } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder temp;
        ASSERT_TRUE (save (temp.file ("in.wav"), wavFile (c.spec)));
        juce::String error;
        auto reader = render::openInput (temp.file ("in.wav"), error);
        ASSERT_NE (reader, nullptr) << error;
        ASSERT_EQ (reader->lengthInSamples, (juce::int64) c.expected.size());
        const auto samples = readAll (*reader);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ (samples.getSample (0, (int) i), c.expected[i]) << "sample " << i;
    }
}

// An all-zero 12-bit file read one sample at a time is all zero (an earlier
// reader left stale buffers there: a DC level at --block 1).
TEST (AudioInput, SilentTwelveBitFileStaysSilentInSingleSampleReads)
{
    TempFolder temp;
    WavSpec spec { 1, 2, 8000, 12, 4, Bytes (4 * 300, 0) };
    ASSERT_TRUE (save (temp.file ("in.wav"), wavFile (spec)));
    juce::String error;
    auto reader = render::openInput (temp.file ("in.wav"), error);
    ASSERT_NE (reader, nullptr) << error;

    juce::AudioBuffer<float> one (2, 1);
    for (juce::int64 i = 0; i < reader->lengthInSamples; ++i)
    {
        one.setSample (0, 0, 0.25f);
        one.setSample (1, 0, 0.25f);
        ASSERT_TRUE (reader->read (&one, 0, 1, i, true, true));
        ASSERT_EQ (one.getMagnitude (0, 1), 0.0f) << "sample " << i;
    }
}

//==============================================================================
// Damaged, cut and hostile files are refused before rendering, and say why.
TEST (AudioInput, RefusesDamagedFilesAndSaysWhatIsWrong)
{
    const auto flac = sndfileBytes (SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 44100 * 3);
    const auto ogg = sndfileBytes (SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 44100 * 3);
    const auto opus = sndfileBytes (SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, 48000, 48000 * 3);
    const auto mp3 = sndfileBytes (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, 44100 * 3);
    const auto aiff = sndfileBytes (SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100, 44100 * 3);
    const auto w64 = sndfileBytes (SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, 44100, 44100 * 3);
    const auto rf64 = sndfileBytes (SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, 44100, 44100 * 3);
    const auto caf = sndfileBytes (SF_FORMAT_CAF | SF_FORMAT_PCM_16, 2, 44100, 44100 * 3);
    const auto imaWav = sndfileBytes (SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 44100, 44100 * 3);
    const auto wav = wavFile ({ 1, 2, 44100, 16, 4, Bytes (4 * 44100 * 3, 1) });
    ASSERT_FALSE (flac.empty() || ogg.empty() || opus.empty() || mp3.empty() || aiff.empty() || w64.empty() || rf64.empty() || caf.empty() || imaWav.empty());

    // FLAC's STREAMINFO with a total of 2^36 - 1 samples.
    auto flacHuge = flac;
    flacHuge[21] |= 0x0f;
    std::fill (flacHuge.begin() + 22, flacHuge.begin() + 26, 0xff);

    const auto crafted = vxtest::craftedInputs();
    const auto craftedNamed = [&] (const std::string& name) {
        for (const auto& c : crafted)
            if (c.name == name)
                return c.bytes;
        ADD_FAILURE() << name;
        return Bytes();
    };

    // An AIFF with 2 channels of 32000 bits: 8000 bytes per frame.
    Bytes aiffWideFrames;
    put (aiffWideFrames, "FORM");
    putBE (aiffWideFrames, 46, 4);
    put (aiffWideFrames, "AIFF");
    put (aiffWideFrames, "COMM");
    putBE (aiffWideFrames, 18, 4);
    putBE (aiffWideFrames, 2, 2);
    putBE (aiffWideFrames, 4, 4);
    putBE (aiffWideFrames, 32000, 2);
    putBE (aiffWideFrames, 0x400eac44, 4);
    putBE (aiffWideFrames, 0, 6);
    put (aiffWideFrames, "SSND");
    putBE (aiffWideFrames, 8, 4);
    putBE (aiffWideFrames, 0, 8);

    // The data chunk before the fmt chunk.
    Bytes dataFirst;
    put (dataFirst, "RIFF");
    putLE (dataFirst, 4 + 8 + 8 + 24, 4);
    put (dataFirst, "WAVE");
    put (dataFirst, "data");
    putLE (dataFirst, 8, 4);
    putLE (dataFirst, 0x1000200030004000ull, 8);
    {
        const auto fmt = wavFile ({});
        dataFirst.insert (dataFirst.end(), fmt.begin() + 12, fmt.begin() + 36);
    }

    Bytes sunAu;
    put (sunAu, ".snd");
    putBE (sunAu, 24, 4);
    putBE (sunAu, 8, 4);
    putBE (sunAu, 3, 4);
    putBE (sunAu, 8000, 4);
    putBE (sunAu, 1, 4);
    putBE (sunAu, 0x01000200, 4);
    putBE (sunAu, 0x03000400, 4);

    const auto g721 = sndfileBytes (SF_FORMAT_WAV | SF_FORMAT_G721_32, 1, 8000, 800);
    const auto alac = sndfileBytes (SF_FORMAT_CAF | SF_FORMAT_ALAC_16, 1, 8000, 800);
    const auto threeChannels = wavFile ({ 1, 3, 8000, 16, 6, Bytes (60, 0) });

    struct Case
    {
        const char* name;
        Bytes bytes;
        std::vector<const char*> messages; // any one of them
    };

    const Case cases[] = {
        // Headers the earlier reader divided by zero or looped forever on.
        { "AIFF with under 8 bits per frame", craftedNamed ("aiff-under-8-bits-per-frame.aif"), { "damaged or not in a supported format" } },
        { "WAV over 64 bits per sample", craftedNamed ("wav-over-64-bits.wav"), { "damaged or not in a supported format" } },
        { "AIFF with 8000 bytes per frame", aiffWideFrames, { "damaged or not in a supported format" } },
        // Tiny files asking for gigabytes.
        { "38-byte AIFF declaring 2^31 frames", craftedNamed ("aiff-2-pow-31-frames.aif"), { "damaged or not in a supported format", "declares" } },
        { "54-byte WAV declaring 2^31 frames", craftedNamed ("wav-2-pow-31-frames.wav"), { "its header declares 268427.26 s, it holds 0.00 s" } },
        { "FLAC declaring 2^36 - 1 samples", flacHuge, { "its header declares 1558264.78 s, it holds 3.00 s" } },
        // Cut downloads.
        { "half a WAV", cut (wav, 0.5), { "the file is cut short: its header declares 3.00 s, it holds 1.50 s" } },
        { "half an AIFF", cut (aiff, 0.5), { "its header declares 3.00 s, it holds 1.50 s" } },
        { "half a W64", cut (w64, 0.5), { "its header declares 3.00 s, it holds 1.50 s" } },
        { "half an RF64", cut (rf64, 0.5), { "its header declares 3.00 s, it holds 1.50 s" } },
        { "half a CAF", cut (caf, 0.5), { "its header declares 3.00 s, it holds 1.50 s", "damaged" } },
        { "half an IMA ADPCM WAV", cut (imaWav, 0.5), { "the file is cut short: its header declares 3." } },
        { "half a FLAC", cut (flac, 0.5), { "declares 3.00 s, it holds 1.", "declares 3.00 s, the audio cannot be decoded after 1." } },
        { "half an Ogg Vorbis", cut (ogg, 0.5), { "ends without its end mark" } },
        { "half an Opus", cut (opus, 0.5), { "ends without its end mark" } },
        { "half an MP3", cut (mp3, 0.5), { "declares 3.00 s, it holds 1." } },
        // Broken in the middle.
        { "FLAC broken in the middle", zeroed (flac, 0.5, 64), { "cannot be decoded after 1.", "declares 3.00 s, it holds 2." } },
        { "Ogg Vorbis broken in the middle", zeroed (ogg, 0.5, 64), { "the Ogg stream is damaged: pages are missing or corrupt" } },
        { "Opus broken in the middle", zeroed (opus, 0.5, 64), { "the Ogg stream is damaged", "cannot be decoded after 1.", "declares 3.00 s, it holds 2." } },
        // What cannot be read exactly, or at all.
        { "WAV with its data chunk before fmt", dataFirst, { "damaged or not in a supported format" } },
        { "G.721 ADPCM samples", g721, { "a sample format this renderer does not read" } },
        { "ALAC samples", alac, { "its samples are 16 bit ALAC, a sample format this renderer does not read" } },
        { "three channels", threeChannels, { "has 3 channels; only mono and stereo files can be rendered" } },
        { "a Sun/NeXT file", sunAu, { "not an audio file in a supported format (WAV, RF64, W64, AIFF, AIFF-C, CAF, FLAC, Ogg Vorbis, Opus, MP3)" } },
        { "text", Bytes { 'n', 'o', 't', 'e', 's', '\n' }, { "not an audio file in a supported format" } },
        { "empty", Bytes(), { "it is empty" } },
        // Rates outside what the engine runs at.
        { "999 Hz", wavFile ({ 1, 1, 999, 16, 2, pcm16 ({ 1, 2 }) }), { "its sample rate, 999 Hz, is outside the 1,000 Hz .. 768,000 Hz" } },
        { "768,001 Hz", wavFile ({ 1, 1, 768001, 16, 2, pcm16 ({ 1, 2 }) }), { "768001 Hz, is outside the 1,000 Hz .. 768,000 Hz" } },
        { "5,644,800 Hz", wavFile ({ 1, 1, 5644800, 16, 2, pcm16 ({ 1, 2 }) }), { "5644800 Hz, is outside the 1,000 Hz .. 768,000 Hz" } },
    };

    for (const auto& c : cases)
    {
        TempFolder temp;
        ASSERT_TRUE (c.bytes.empty() || save (temp.file ("in"), c.bytes)) << c.name;
        if (c.bytes.empty())
        {
            ASSERT_TRUE (temp.file ("in").create());
        }

        const auto message = refusal (temp.file ("in"));
        EXPECT_TRUE (std::any_of (c.messages.begin(), c.messages.end(), [&] (const char* m) { return message.contains (m); }))
            << c.name << ": " << message;
        EXPECT_TRUE (message.startsWith ("cannot read input '" + temp.file ("in").getFullPathName() + "': ") || message.contains ("channels"))
            << c.name << ": " << message;
    }
}

// Both ends of the rate range are read.
TEST (AudioInput, ReadsTheLowestAndHighestRate)
{
    for (const int rate : { 1000, 768000 })
    {
        TempFolder temp;
        ASSERT_TRUE (save (temp.file ("in.wav"), wavFile ({ 1, 1, rate, 16, 2, pcm16 ({ 1, 2, 3 }) })));
        juce::String error;
        auto reader = render::openInput (temp.file ("in.wav"), error);
        ASSERT_NE (reader, nullptr) << error;
        EXPECT_EQ (reader->sampleRate, (double) rate);
    }
}

// A FIFO or a device at the path is refused at once: reading would wait for a
// writer, or never end.
TEST (AudioInput, RefusesWhatIsNotARegularFileWithoutBlocking)
{
    TempFolder temp;
    ASSERT_EQ (::mkfifo (temp.file ("fifo.wav").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (temp.file ("zero.wav"), false));
    ASSERT_TRUE (temp.file ("folder.wav").createDirectory());

    EXPECT_THAT (refusal (temp.file ("fifo.wav")).toStdString(), HasSubstr ("it is not a regular file"));
    EXPECT_THAT (refusal (temp.file ("zero.wav")).toStdString(), HasSubstr ("it is not a regular file"));
    EXPECT_THAT (refusal (temp.file ("folder.wav")).toStdString(), HasSubstr ("it is a folder"));
    EXPECT_THAT (refusal (temp.file ("missing.wav")).toStdString(), HasSubstr ("no such file"));
}

// Files whose metadata could make a reader allocate or loop without end: they
// open in bounded time and memory and read their audio.
TEST (AudioInput, MetadataChunksAreSkippedNotAccumulated)
{
    const auto labels = emptyLabelChunks();
    const auto hugeChunkAfterData = wavWithHugeChunkAfterData;

    struct Case
    {
        const char* name;
        Bytes bytes;
        juce::int64 frames;
    };

    // libsndfile gives up on a file with that many chunks before its data: refused, at once.
    {
        TempFolder temp;
        ASSERT_TRUE (save (temp.file ("in.wav"), wavFile ({ 1, 1, 8000, 16, 2, pcm16 ({ 1, 2, 3, 4 }), -1, labels })));
        EXPECT_THAT (refusal (temp.file ("in.wav")).toStdString(), HasSubstr ("the file is damaged or not in a supported format"));
    }

    const Case cases[] = {
        { "smpl claiming 3 GB", hugeChunkAfterData ("smpl", 0xc0000000u), 4800 },
        { "bext claiming 4 GB", hugeChunkAfterData ("bext", 0xfffffff0u), 4800 },
    };

    for (const auto& c : cases)
    {
        TempFolder temp;
        ASSERT_TRUE (save (temp.file ("in.wav"), c.bytes));
        juce::String error;
        auto reader = render::openInput (temp.file ("in.wav"), error);
        ASSERT_NE (reader, nullptr) << c.name << ": " << error;
        EXPECT_EQ (reader->lengthInSamples, c.frames) << c.name;
    }
}

//==============================================================================
// Samples that are NaN or infinite are counted, each position once however
// often it is read.
TEST (AudioInput, CountsNonFiniteSamplesOncePerPosition)
{
    TempFolder temp;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    ASSERT_TRUE (writeSndfile (temp.file ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000,
                               { 0.5f, nan, inf, 0.0f, 0.1f, 0.2f, -inf, nan, 0.3f, 0.3f }));
    juce::String error;
    auto reader = render::openInput (temp.file ("in.wav"), error);
    ASSERT_NE (reader, nullptr) << error;
    EXPECT_EQ (render::nonFiniteSamplesRead (*reader), 0);

    juce::AudioBuffer<float> buffer (2, 5);
    ASSERT_TRUE (reader->read (&buffer, 0, 2, 0, true, true));
    EXPECT_EQ (render::nonFiniteSamplesRead (*reader), 2);
    ASSERT_TRUE (reader->read (&buffer, 0, 5, 0, true, true));
    ASSERT_TRUE (reader->read (&buffer, 0, 5, 0, true, true));
    EXPECT_EQ (render::nonFiniteSamplesRead (*reader), 4);
}

//==============================================================================
// Standard input is read to its end from a pipe. A stream writer's placeholder
// length (sox writes 0x7ffff000 bytes) is not held against what arrived; a
// header with a plausible length that the data does not fill is.
TEST (AudioInput, StandardInputFromAPipe)
{
    const auto streamed = [] (std::int64_t declared) {
        return wavFile ({ 1, 1, 8000, 16, 2, pcm16 ({ 100, 200, 300, 400, 500 }), declared });
    };

    struct Case
    {
        const char* name;
        Bytes bytes;
        juce::int64 frames; // -1: refused
    };

    const Case cases[] = {
        { "sox's placeholder length", streamed (0x7ffff000), 5 },
        { "the largest length", streamed (0xffffffff), 5 },
        { "an exact length", streamed (-1), 5 },
        { "a length left at 0", streamed (0), 5 },
        { "a cut stream", streamed (2000), -1 },
    };

    for (const auto& c : cases)
    {
        int fds[2];
        ASSERT_EQ (::pipe (fds), 0);
        std::thread writer ([&] {
            // Written in pieces, as a pipe delivers them.
            for (size_t at = 0; at < c.bytes.size(); at += 7)
                if (::write (fds[1], c.bytes.data() + at, std::min<size_t> (7, c.bytes.size() - at)) < 0)
                    break;
            ::close (fds[1]);
        });

        const int savedInput = ::dup (STDIN_FILENO);
        ::dup2 (fds[0], STDIN_FILENO);
        juce::String error;
        auto reader = render::openStandardInput (error);
        ::dup2 (savedInput, STDIN_FILENO);
        ::close (savedInput);
        ::close (fds[0]);
        writer.join();

        if (c.frames < 0)
        {
            EXPECT_EQ (reader, nullptr) << c.name;
            EXPECT_THAT (error.toStdString(), HasSubstr ("cannot read standard input: the file is cut short")) << c.name;
            continue;
        }
        ASSERT_NE (reader, nullptr) << c.name << ": " << error;
        EXPECT_EQ (reader->lengthInSamples, c.frames) << c.name;
        EXPECT_EQ (readAll (*reader).getSample (0, 4), 500.0f / 32768.0f) << c.name;
    }
}

//==============================================================================
// Files whose container does not state their length, or states it wrongly,
// are counted by decoding: every frame they hold is read, or the file is
// refused saying what cannot be read. Never a shorter reading without a word.
namespace
{
// An MP3 written by libsndfile (LAME), variable bit rate: `loudFirst` gives a
// loud fifth then near-silence, otherwise near-silence then loud. A bit rate
// guessed from the first frame is far off either way.
Bytes vbrMp3 (int frames, bool loudFirst)
{
    std::vector<float> samples ((size_t) frames * 2);
    juce::Random random (31);
    for (int i = 0; i < frames; ++i)
    {
        const bool loud = loudFirst ? i < frames / 5 : i >= frames / 5;
        for (int c = 0; c < 2; ++c)
            samples[(size_t) (2 * i + c)] = loud ? (random.nextFloat() - 0.5f) * 0.9f : 0.001f * std::sin ((float) i * 0.05f);
    }

    TempFolder temp;
    const auto file = temp.file ("made.mp3");
    SF_INFO info {};
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    info.channels = 2;
    info.samplerate = 44100;
    auto* out = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (out == nullptr)
        return {};
    int mode = SF_BITRATE_MODE_VARIABLE;
    sf_command (out, SFC_SET_BITRATE_MODE, &mode, sizeof (mode));
    const bool written = sf_writef_float (out, samples.data(), frames) == frames;
    return sf_close (out) == 0 && written ? load (file) : Bytes();
}

// The MP3 without its first frame, which carries the Xing/Info length tag
// (as an encoder writing to a pipe leaves it, or a cut that took the start).
Bytes withoutLengthTag (Bytes mp3)
{
    static const int kbits[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 };
    // MPEG-1 Layer III at 44.1 kHz, as vbrMp3 writes.
    if (mp3.size() < 4 || mp3[0] != 0xff || (mp3[1] & 0xfe) != 0xfa)
        return {};
    const auto frameBytes = (size_t) (144000 * kbits[mp3[2] >> 4] / 44100 + ((mp3[2] >> 1) & 1));
    const std::string head (mp3.begin(), mp3.begin() + (std::ptrdiff_t) frameBytes);
    if (head.find ("Xing") == std::string::npos && head.find ("Info") == std::string::npos)
        return {};
    mp3.erase (mp3.begin(), mp3.begin() + (std::ptrdiff_t) frameBytes);
    return mp3;
}

Bytes joined (Bytes first, const Bytes& second)
{
    first.insert (first.end(), second.begin(), second.end());
    return first;
}

// A FLAC file with STREAMINFO's total (36 bits from byte 21) or its block sizes replaced.
Bytes flacWithTotal (Bytes flac, std::uint64_t total)
{
    flac[21] = (std::uint8_t) ((flac[21] & 0xf0) | ((total >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        flac[(size_t) (22 + i)] = (std::uint8_t) (total >> (8 * (3 - i)));
    return flac;
}

Bytes flacWithBlockSize (Bytes flac, int minimum, int maximum)
{
    flac[8] = (std::uint8_t) (minimum >> 8);
    flac[9] = (std::uint8_t) minimum;
    flac[10] = (std::uint8_t) (maximum >> 8);
    flac[11] = (std::uint8_t) maximum;
    return flac;
}

Bytes withRiffSize (Bytes wav, std::uint32_t size)
{
    for (int i = 0; i < 4; ++i)
        wav[(size_t) (4 + i)] = (std::uint8_t) (size >> (8 * i));
    return wav;
}

double rms (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    double sum = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = start; i < start + length; ++i)
            sum += (double) buffer.getSample (c, i) * buffer.getSample (c, i);
    return std::sqrt (sum / (double) (length * buffer.getNumChannels()));
}
} // namespace

TEST (AudioInput, EveryFrameIsReadOrTheFileIsRefused)
{
    constexpr int kMp3Frames = 44100 * 10;
    const auto loudFirst = vbrMp3 (kMp3Frames, true);
    const auto quietFirst = vbrMp3 (kMp3Frames, false);
    const auto shortMp3 = vbrMp3 (44100, true);
    ASSERT_FALSE (loudFirst.empty() || quietFirst.empty() || shortMp3.empty());
    ASSERT_FALSE (withoutLengthTag (loudFirst).empty());

    // An MP3 with its tag and three small damaged spots.
    auto damagedMp3 = loudFirst;
    for (const double share : { 0.3, 0.5, 0.7 })
        damagedMp3 = zeroed (damagedMp3, share, 64);

    const auto shortOgg = sndfileBytes (SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 2205);
    const auto longOgg = sndfileBytes (SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 441000);
    const auto monoOgg = sndfileBytes (SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 22050, 22050);
    const auto shortOpus = sndfileBytes (SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, 48000, 2400);
    const auto longOpus = sndfileBytes (SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, 48000, 480000);
    const auto flac = sndfileBytes (SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 44100 * 3);
    ASSERT_FALSE (shortOgg.empty() || longOgg.empty() || monoOgg.empty() || shortOpus.empty() || longOpus.empty() || flac.empty());

    // 2 s of a stereo tone in a WAV whose data chunk's length says something else.
    const auto toneBytes = [] (int frames) {
        Bytes b;
        for (const auto sample : tone (2, frames, 8000))
            putLE (b, (std::uint64_t) (std::uint16_t) (std::int16_t) std::lround (sample * 32768.0f), 2);
        return b;
    };
    const auto wavDeclaring = [&] (std::int64_t declared) { return wavFile ({ 1, 2, 8000, 16, 4, toneBytes (16000), declared }); };

    struct Case
    {
        const char* name;
        Bytes bytes;
        juce::int64 lowest, highest; // the frames read; both 0: refused
        const char* message;         // the refusal, or nothing
        bool exactTone = false;      // a 16-bit tone as `tone` makes it: compared sample for sample
        bool loudAtTheEnd = false;   // the last fifth holds the loud part
    };

    const Case cases[] = {
        // MP3 has no header that declares a length: without a length tag it is counted by decoding.
        { "MP3 without a length tag, loud then quiet", withoutLengthTag (loudFirst), kMp3Frames, kMp3Frames + 3 * 1152, nullptr },
        { "MP3 without a length tag, quiet then loud", withoutLengthTag (quietFirst), kMp3Frames, kMp3Frames + 3 * 1152, nullptr, false, true },
        { "two MP3s joined with cat", joined (shortMp3, quietFirst), kMp3Frames + 44100, kMp3Frames + 44100 + 4 * 1152, nullptr, false, true },
        { "MP3 with its length tag, damaged in three places", damagedMp3, 0, 0, "the file is cut short or damaged: its length tag declares 10.00 s, it holds 9." },
        // Ogg chains, read link by link.
        { "two Ogg Vorbis files joined with cat", joined (shortOgg, longOgg), 2205 + 441000, 2205 + 441000, nullptr },
        { "three Ogg Vorbis files joined with cat", joined (joined (longOgg, shortOgg), shortOgg), 441000 + 2 * 2205, 441000 + 2 * 2205, nullptr },
        { "two Opus files joined with cat", joined (shortOpus, longOpus), 2400 + 480000, 2400 + 480000, nullptr },
        { "an Ogg chain whose rate and channels change", joined (shortOgg, monoOgg), 0, 0,
          "the chained stream's link 2 of 2 (at 0.05 s): its streams differ in sample rate or channels (44100 Hz, 2 ch, then 22050 Hz, 1 ch)" },
        { "an Ogg chain whose second link is cut", joined (shortOgg, cut (longOgg, 0.5)), 0, 0, "the chained stream's link 2 of 2 (at 0.05 s): the stream ends without its end mark" },
        // WAV lengths left open by the writer: read to the end.
        { "WAV with data size 0", wavDeclaring (0), 16000, 16000, nullptr, true },
        { "WAV with data size 0 and RIFF size 0", withRiffSize (wavDeclaring (0), 0), 16000, 16000, nullptr, true },
        { "WAV saved from sox writing to a pipe", wavDeclaring (0x7ffff000), 16000, 16000, nullptr, true },
        { "WAV with the largest data size", wavDeclaring (0xffffffff), 16000, 16000, nullptr, true },
        { "WAV cut short (a plausible size)", wavDeclaring (64000 + 8000), 0, 0, "the file is cut short: its header declares 2.25 s, it holds 2.00 s" },
        // FLAC: an unknown total is counted; a STREAMINFO that lies about a fixed block size is refused.
        { "FLAC with total samples 0", flacWithTotal (flac, 0), 44100 * 3, 44100 * 3, nullptr },
        { "FLAC stating fixed blocks of 8192 samples", flacWithBlockSize (flac, 8192, 8192), 0, 0,
          "its STREAMINFO declares blocks of 8192 samples, its frames hold 4096" },
        { "FLAC stating fixed blocks of 1152 samples", flacWithBlockSize (flac, 1152, 1152), 0, 0,
          "its STREAMINFO declares blocks of 1152 samples, its frames hold 4096" },
        { "FLAC stating variable blocks of 16 to 65535 samples", flacWithBlockSize (flac, 16, 65535), 44100 * 3, 44100 * 3, nullptr },
    };

    for (const auto& c : cases)
    {
        TempFolder temp;
        ASSERT_FALSE (c.bytes.empty()) << c.name;
        ASSERT_TRUE (save (temp.file ("in"), c.bytes)) << c.name;
        juce::String error;
        auto reader = render::openInput (temp.file ("in"), error);

        if (c.message != nullptr)
        {
            EXPECT_EQ (reader, nullptr) << c.name;
            EXPECT_THAT (error.toStdString(), HasSubstr (c.message)) << c.name;
            continue;
        }

        ASSERT_NE (reader, nullptr) << c.name << ": " << error;
        EXPECT_GE (reader->lengthInSamples, c.lowest) << c.name;
        EXPECT_LE (reader->lengthInSamples, c.highest) << c.name;
        const auto samples = readAll (*reader);

        if (c.exactTone)
        {
            const auto expected = tone (2, 16000, 8000);
            for (int i = 0; i < samples.getNumSamples(); i += 97)
                ASSERT_EQ (samples.getSample (1, i), expected[(size_t) (2 * i + 1)]) << c.name << ", frame " << i;
            EXPECT_EQ (samples.getSample (0, 15999), expected[2 * 15999]) << c.name;
        }

        const int fifth = samples.getNumSamples() / 5;
        if (c.loudAtTheEnd)
        {
            EXPECT_GT (rms (samples, samples.getNumSamples() - fifth, fifth), 0.1) << c.name;
        }
        EXPECT_GT (rms (samples, 0, samples.getNumSamples()), 0.01) << c.name;
    }
}

//==============================================================================
// Through the program: a damaged input fails the render with exit 1 and the
// reason, and leaves no output and no temporary file behind.
TEST (AudioInputProgram, DamagedInputExitsOneAndWritesNothing)
{
    const auto flac = sndfileBytes (SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 44100 * 3);
    const auto mp3 = sndfileBytes (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, 44100 * 3);
    Bytes mpegLookAlikes;
    for (int i = 0; i < 50; ++i)
    {
        for (const int b : { 0xff, 0xfb, 0x90, 0x64 })
            mpegLookAlikes.push_back ((std::uint8_t) b);
        mpegLookAlikes.insert (mpegLookAlikes.end(), 200, 0x55);
    }
    struct Case
    {
        const char* name;
        Bytes bytes;
        const char* message;
    };

    const Case cases[] = {
        { "half a WAV", cut (wavFile ({ 1, 2, 44100, 16, 4, Bytes (4 * 44100 * 3, 1) }), 0.5), "declares 3.00 s, it holds 1.50 s" },
        { "half a FLAC", cut (flac, 0.5), "the file is cut short or damaged: its header declares 3.00 s, the audio cannot be decoded after 1.49 s" },
        { "a rate of 5,644,800 Hz", wavFile ({ 1, 1, 5644800, 16, 2, pcm16 ({ 1, 2 }) }), "outside the 1,000 Hz .. 768,000 Hz" },
        { "an AIFF under 8 bits per frame", vxtest::craftedInputs()[0].bytes, "cannot read input" },
        { "a WAV over 64 bits", vxtest::craftedInputs()[1].bytes, "cannot read input" },
        // libmpg123 would print notes of its own on these.
        { "MPEG sync look-alikes", mpegLookAlikes, "it looks like MPEG audio (MP3), but no MPEG audio frame in it can be decoded" },
        { "an MP3 damaged in the middle", zeroed (zeroed (mp3, 0.4, 300), 0.6, 300), "the file is cut short or damaged: its length tag declares 3.00 s" },
    };

    for (const auto& c : cases)
    {
        TempFolder temp;
        ASSERT_TRUE (save (temp.file ("in.wav"), c.bytes));
        const auto run = runZuvozez ({ "render", temp.file ("in.wav").getFullPathName(), temp.file ("out.wav").getFullPathName() });
        EXPECT_EQ (run.exitCode, 1) << c.name << ": " << run.standardError;
        EXPECT_THAT (run.standardError.toStdString(), HasSubstr (c.message)) << c.name;
        EXPECT_EQ (juce::StringArray::fromLines (run.standardError.trimEnd()).size(), 1) << c.name << ": one line, " << run.standardError;
        EXPECT_EQ (temp.numEntries(), 1) << c.name << ": only the input is left";
    }
}

// Through the program, as the field makes such files: sox writing a WAV to a
// pipe (by name and on standard input), an MP3 without its length tag, Ogg
// files joined with cat. The output holds every input frame, exit 0.
TEST (AudioInputProgram, OpenLengthsAndChainsRenderEveryFrame)
{
    TempFolder temp;
    const auto sox = temp.file ("sox.wav");
    ASSERT_EQ (renderer_runs::runScript ("sox -n -b 16 -t wav - synth 3 sine 440 2>/dev/null | cat > '" + sox.getFullPathName() + "'"), 0);
    ASSERT_TRUE (save (temp.file ("tagless.mp3"), withoutLengthTag (vbrMp3 (44100 * 4, true))));
    const auto ogg = joined (sndfileBytes (SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 44100, 2205),
                             sndfileBytes (SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 44100, 88200));
    ASSERT_TRUE (save (temp.file ("chain.ogg"), ogg));

    struct Case
    {
        const char* name;
        juce::String input; // "-": sox on standard input
        juce::int64 lowest, highest;
    };

    const Case cases[] = {
        { "a WAV sox wrote to a pipe, by name", sox.getFullPathName(), 144000, 144000 },
        { "sox writing to standard input", "-", 144000, 144000 },
        { "an MP3 without its length tag", temp.file ("tagless.mp3").getFullPathName(), 44100 * 4, 44100 * 4 + 3 * 1152 },
        { "two Ogg files joined with cat", temp.file ("chain.ogg").getFullPathName(), 2205 + 88200, 2205 + 88200 },
    };

    for (const auto& c : cases)
    {
        const auto out = temp.file ("out.wav");
        out.deleteFile();
        const auto run = c.input == "-" ? renderer_runs::runProgram ({ "render", "-", out.getFullPathName(), "--no-tail" },
                                                                     "sox -n -b 16 -t wav - synth 3 sine 440 2>/dev/null | ")
                                        : runZuvozez ({ "render", c.input, out.getFullPathName(), "--no-tail" });
        ASSERT_EQ (run.exitCode, 0) << c.name << ": " << run.standardError;
        const auto written = offline::readAudio (out);
        ASSERT_NE (written, nullptr) << c.name;
        EXPECT_GE (written->samples.getNumSamples(), c.lowest) << c.name;
        EXPECT_LE (written->samples.getNumSamples(), c.highest) << c.name;
    }
}

// Every 32-bit word of a file as libsndfile reads it (integers left-justified).
std::vector<int> wordsOf (const juce::File& file, int& channels)
{
    SF_INFO info {};
    auto* in = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (in == nullptr)
        return {};
    std::vector<int> words ((size_t) (info.frames * info.channels));
    const auto got = sf_readf_int (in, words.data(), info.frames);
    sf_close (in);
    channels = info.channels;
    words.resize ((size_t) (got * info.channels));
    return words;
}

// A bypassed render of an integer file returns its samples exactly, in every
// integer format written: full scale both ways, the smallest steps, noise.
TEST (AudioInputProgram, BypassReturnsIntegerSamplesExactly)
{
    struct Case
    {
        const char* name;
        int format;
        int bits;
        const char* output;
    };

    const Case cases[] = {
        { "16-bit WAV to WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, "out.wav" },
        { "24-bit WAV to WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24, "out.wav" },
        { "24-bit WAV to FLAC", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24, "out.flac" },
        { "24-bit WAV to AIFF", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24, "out.aif" },
        { "16-bit FLAC to WAV", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16, "out.wav" },
    };

    for (const auto& c : cases)
    {
        const int top = (1 << (c.bits - 1)) - 1;
        std::vector<int> samples { top, -top - 1, 1, -1, 0, top - 1, -top, 2, -2 };
        juce::Random random (c.bits);
        while (samples.size() < 2 * 6000)
            samples.push_back (random.nextInt (juce::Range<int> (-top - 1, top + 1)));

        std::vector<int> words;
        for (const auto sample : samples)
            words.push_back ((int) ((std::uint32_t) sample << (32 - c.bits)));

        TempFolder temp;
        SF_INFO info {};
        info.format = c.format;
        info.channels = 2;
        info.samplerate = 48000;
        auto* out = sf_open (temp.file ("in").getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        ASSERT_NE (out, nullptr) << c.name;
        ASSERT_EQ (sf_writef_int (out, words.data(), (sf_count_t) words.size() / 2), (sf_count_t) words.size() / 2) << c.name;
        sf_close (out);

        const auto run = runZuvozez ({ "render", temp.file ("in").getFullPathName(), temp.file (c.output).getFullPathName(),
                                       "--set", "bypass=1", "--no-tail", "--quiet" });
        ASSERT_EQ (run.exitCode, 0) << c.name << ": " << run.standardError;
        int channels = 0;
        EXPECT_TRUE (wordsOf (temp.file (c.output), channels) == words) << c.name;
        EXPECT_EQ (channels, 2) << c.name;
    }
}

// A --float WAV has the header an IEEE-float WAV carries: an 18-byte "fmt "
// (format 3) and a "fact" chunk with the frame count; sox reads it without a word.
TEST (AudioInputProgram, FloatWavCarriesItsFactChunk)
{
    TempFolder temp;
    ASSERT_TRUE (save (temp.file ("in.wav"), wavFile ({ 1, 1, 8000, 16, 2, Bytes (2 * 4000, 1) })));
    const auto run = runZuvozez ({ "render", temp.file ("in.wav").getFullPathName(), temp.file ("out.wav").getFullPathName(), "--float", "--no-tail" });
    ASSERT_EQ (run.exitCode, 0) << run.standardError;

    const auto bytes = load (temp.file ("out.wav"));
    ASSERT_GT (bytes.size(), 100u);
    const std::string head (bytes.begin(), bytes.begin() + 100);
    const auto fmt = head.find ("fmt ");
    const auto fact = head.find ("fact");
    ASSERT_NE (fmt, std::string::npos);
    ASSERT_NE (fact, std::string::npos);
    EXPECT_EQ (bytes[fmt + 4], 18);                             // the chunk's size
    EXPECT_EQ (bytes[fmt + 8], 3);                              // WAVE_FORMAT_IEEE_FLOAT
    EXPECT_EQ (bytes[fmt + 24], 0);                             // the extension's size
    EXPECT_EQ (bytes[fact + 8] | (bytes[fact + 9] << 8), 4000); // frames
    EXPECT_EQ (head.find ("data"), 96u);

    EXPECT_EQ (renderer_runs::runScript ("sox '" + temp.file ("out.wav").getFullPathName() + "' -n 2>'"
                                         + temp.file ("sox.txt").getFullPathName() + "'"),
               0);
    EXPECT_EQ (temp.file ("sox.txt").loadFileAsString(), "");

    const auto written = offline::readAudio (temp.file ("out.wav"));
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->samples.getNumSamples(), 4000);
}

// Hostile headers under a 200 MB address-space limit: no signal, no runaway
// memory, and the audio that is there is rendered. (AddressSanitizer reserves
// far more address space than that, so its build skips the limit.)
TEST (AudioInputProgram, HostileHeadersRunInBoundedMemory)
{
    const juce::String limit = kAddressSanitizer ? "" : "ulimit -v 200000; ";

    const auto labels = emptyLabelChunks();
    const auto hugeChunk = wavWithHugeChunkAfterData;

    struct Case
    {
        const char* name;
        Bytes bytes;
        int exitCode;
    };

    const Case cases[] = {
        { "131,072 labl chunks", wavFile ({ 1, 1, 8000, 16, 2, pcm16 ({ 1, 2, 3, 4 }), -1, labels }), 1 },
        { "smpl claiming 3 GB", hugeChunk ("smpl", 0xc0000000u), 0 },
        { "bext claiming 4 GB", hugeChunk ("bext", 0xfffffff0u), 0 },
        { "AIFF declaring 2^31 frames", vxtest::craftedInputs()[2].bytes, 1 },
        { "WAV declaring 2^31 frames", vxtest::craftedInputs()[3].bytes, 1 },
    };

    for (const auto& c : cases)
    {
        TempFolder temp;
        ASSERT_TRUE (save (temp.file ("in.wav"), c.bytes));
        const auto run = runZuvozez ({ "render", temp.file ("in.wav").getFullPathName(), temp.file ("out.wav").getFullPathName() }, limit);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.name << ": " << run.standardError;
        EXPECT_LT (temp.file ("out.wav").getSize(), 1 << 20) << c.name;
    }

    // A sparse 1 GB WAV: an iXML chunk of nearly all of it, then a little audio.
    TempFolder temp;
    const auto file = temp.file ("sparse.wav");
    constexpr std::uint32_t kIxml = 1000000000u;
    auto head = wavFile ({ 1, 1, 8000, 16, 2, {} });
    head.resize (36); // RIFF header and fmt chunk
    put (head, "iXML");
    putLE (head, kIxml, 4);
    Bytes tail;
    put (tail, "data");
    putLE (tail, 8, 4);
    const auto audio = pcm16 ({ 1000, 2000, 3000, 4000 });
    tail.insert (tail.end(), audio.begin(), audio.end());
    const std::uint64_t total = head.size() + kIxml + tail.size();
    head[4] = (std::uint8_t) (total - 8);
    head[5] = (std::uint8_t) ((total - 8) >> 8);
    head[6] = (std::uint8_t) ((total - 8) >> 16);
    head[7] = (std::uint8_t) ((total - 8) >> 24);
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::pwrite (fd, head.data(), head.size(), 0), (ssize_t) head.size());
        ASSERT_EQ (::pwrite (fd, tail.data(), tail.size(), (off_t) (head.size() + kIxml)), (ssize_t) tail.size());
        ::close (fd);
    }
    const auto run = runZuvozez ({ "render", file.getFullPathName(), temp.file ("out.wav").getFullPathName(), "--no-tail" }, limit);
    EXPECT_EQ (run.exitCode, 0) << run.standardError;
    const auto written = offline::readAudio (temp.file ("out.wav"));
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->samples.getNumSamples(), 4);
}

// NaN and infinite input samples render as before, and the summary says how many.
TEST (AudioInputProgram, SummaryCountsNonFiniteInputSamples)
{
    TempFolder temp;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> samples (2 * 4800, 0.1f);
    samples[10] = nan;
    samples[11] = inf;
    samples[4001] = -inf;
    ASSERT_TRUE (writeSndfile (temp.file ("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, samples));
    const auto run = runZuvozez ({ "render", temp.file ("in.wav").getFullPathName(), temp.file ("out.wav").getFullPathName(), "--float" });
    EXPECT_EQ (run.exitCode, 0) << run.standardError;
    EXPECT_THAT (run.standardError.toStdString(), HasSubstr (", 3 input samples were NaN or infinite"));
    EXPECT_TRUE (temp.file ("out.wav").existsAsFile());
}

// The summary says what the input held and only advice that can help: a
// sample too large for a float (1e300 in a 64-bit file) is not called
// infinite, and no output level is offered for infinite samples or for a
// peak no level can bring down.
TEST (AudioInputProgram, SummaryNamesWhatTheInputHeldAndOnlyAdviceThatHelps)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        int subtype;
        std::vector<double> special; // the first samples; the rest are 0.1
        const char* output;
        std::vector<const char*> present, absent;
    };

    // clang-format off
    const Case cases[] = {
        { "1e300 in a 64-bit file", SF_FORMAT_DOUBLE, { 1e300, -1e300 }, "out.wav",
          { ", 2 input samples were too large for 32-bit float (rendered as infinite)" }, { "NaN or infinite", "--set out=" } },
        { "infinite samples into 24-bit", SF_FORMAT_FLOAT, { inf, -inf }, "out.wav",
          { "clipped (infinite or NaN samples clip at any output level)", ", 2 input samples were NaN or infinite" }, { "--set out=" } },
        { "infinite samples in a 64-bit file", SF_FORMAT_DOUBLE, { inf }, "out.flac",
          { ", 1 input sample was NaN or infinite" }, { "too large", "--set out=" } },
        { "a peak of +60 dBFS", SF_FORMAT_FLOAT, { 1000.0, -1000.0 }, "out.wav",
          { "(even the lowest level, --set out=-24.0, leaves the peak above full scale; keep it with --float)" }, { "lower the level" } },
        { "a peak of +6 dBFS", SF_FORMAT_FLOAT, { 2.0 }, "out.flac", { "clipped (lower the level with --set out=-" }, { "--float", "even" } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        TempFolder temp;
        std::vector<double> samples (2 * 4800, 0.1);
        std::copy (c.special.begin(), c.special.end(), samples.begin());
        SF_INFO info {};
        info.format = SF_FORMAT_WAV | c.subtype;
        info.channels = 2;
        info.samplerate = 48000;
        auto* out = sf_open (temp.file ("in.wav").getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        ASSERT_NE (out, nullptr) << c.name;
        sf_command (out, SFC_SET_CLIPPING, nullptr, SF_FALSE);
        ASSERT_EQ (sf_writef_double (out, samples.data(), 4800), 4800) << c.name;
        sf_close (out);

        const auto run = runZuvozez ({ "render", temp.file ("in.wav").getFullPathName(), temp.file (c.output).getFullPathName() });
        EXPECT_EQ (run.exitCode, 0) << c.name << ": " << run.standardError;
        for (const auto* text : c.present)
            EXPECT_THAT (run.standardError.toStdString(), HasSubstr (text)) << c.name;
        for (const auto* text : c.absent)
            EXPECT_THAT (run.standardError.toStdString(), ::testing::Not (HasSubstr (text))) << c.name;
    }
}

// A silent 12-bit file rendered one sample per block gives silence.
TEST (AudioInputProgram, SilentTwelveBitFileRendersSilenceAtBlockSizeOne)
{
    TempFolder temp;
    ASSERT_TRUE (save (temp.file ("in.wav"), wavFile ({ 1, 2, 8000, 12, 4, Bytes (4 * 800, 0) })));
    const auto run = runZuvozez ({ "render", temp.file ("in.wav").getFullPathName(), temp.file ("out.wav").getFullPathName(), "--block", "1", "--float" });
    ASSERT_EQ (run.exitCode, 0) << run.standardError;
    const auto written = offline::readAudio (temp.file ("out.wav"));
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->samples.getMagnitude (0, written->samples.getNumSamples()), 0.0f);
}

//==============================================================================
// The audio fuzz target's property on its seeds (every container and sample
// format, written by this libsndfile: MP3 and Opus included) and on every
// input it ever found a fault with (tests/fuzz/audio-regressions).
TEST (AudioFuzz, SeedsAndRegressionInputsKeepTheProperty)
{
    std::set<std::string> craftedNames;
    for (const auto& crafted : vxtest::craftedInputs())
        craftedNames.insert (crafted.name);

    DoublerProcessor processor;
    for (const auto& seed : vxtest::seedFiles())
    {
        const bool crafted = craftedNames.count (seed.name) > 0;
        ASSERT_FALSE (seed.bytes.empty()) << seed.name << ": libsndfile cannot write it here";
        EXPECT_EQ (vxtest::runAudioInput (processor, seed.bytes.data(), seed.bytes.size()), "") << seed.name;

        // The files libsndfile wrote open; the crafted ones are refused.
        juce::String error;
        const auto reader = render::openInputFromMemory (juce::MemoryBlock (seed.bytes.data(), seed.bytes.size()), seed.name, false, error);
        EXPECT_EQ (reader == nullptr, crafted) << seed.name << ": " << error;
    }

    const juce::File regressions (VX_AUDIO_REGRESSIONS);
    for (const auto& entry : juce::RangedDirectoryIterator (regressions, false, "*", juce::File::findFiles))
    {
        const auto bytes = load (entry.getFile());
        EXPECT_EQ (vxtest::runAudioInput (processor, bytes.data(), bytes.size()), "") << entry.getFile().getFileName();
    }
}
