#include "AudioInput.h"

#include "Descriptors.h"
#include "FilePaths.h"
#include "InputReader.h"

#include <sndfile.h>

#if VX_SNDFILE_WITHOUT_MPEG
// libsndfile before 1.1 (Debian 11's, linked into the archives for older
// systems) has no MPEG formats. MPEG audio is decoded by libmpg123 here in
// any case; these are the values later versions give the formats.
enum
{
    SF_FORMAT_MPEG = 0x230000,
    SF_FORMAT_MPEG_LAYER_I = 0x0080,
    SF_FORMAT_MPEG_LAYER_II = 0x0081,
    SF_FORMAT_MPEG_LAYER_III = 0x0082
};
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The accept and refuse rules of the renderer's input: what is read, what is
// counted by decoding, what is refused and in which words. The bytes, the
// decoders, the containers' headers and the reader the render uses are in
// InputBytes, InputDecoders, InputContainers and InputReader.
namespace render
{
namespace
{
using namespace input;

//==============================================================================
bool isPlainSampleFormat (int subtype)
{
    switch (subtype)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return true;
        default:
            return false;
    }
}

// Sample formats decoded here; libsndfile's rarer ones are refused by name
// (ALAC too: libsndfile's decoder prints to standard output on a damaged file).
bool isReadSampleFormat (int subtype)
{
    switch (subtype)
    {
        case SF_FORMAT_IMA_ADPCM:
        case SF_FORMAT_MS_ADPCM:
        case SF_FORMAT_GSM610:
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
            return true;
        default:
            return isPlainSampleFormat (subtype);
    }
}

int bytesPerSample (int subtype)
{
    switch (subtype)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW: return 1;
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 4;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 0;
    }
}

juce::String sndfileFormatName (int format)
{
    SF_FORMAT_INFO info {};
    info.format = format;
    if (sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, sizeof (info)) == 0 && info.name != nullptr)
        return juce::String (info.name);
    if (format == SF_FORMAT_MPEG)
        return "MPEG-1/2 Audio"; // libsndfile's name, which one before 1.1 does not know
    return "format 0x" + juce::String::toHexString (format);
}

// libsndfile's Ogg reader steps over missing or corrupt pages and only notes
// it in its log; the note is the one sign of a stream damaged in the middle.
bool logTellsOfOggDamage (SNDFILE* file)
{
    std::vector<char> log (16384, 0);
    sf_command (file, SFC_GET_LOG_INFO, log.data(), (int) log.size() - 1);
    const juce::String text (log.data());
    return text.contains ("hole") || text.contains ("Corrupted bitstream");
}

juce::String secondsText (double frames, double rate)
{
    return juce::String (frames / rate, 2) + " s";
}

//==============================================================================
// Writers that cannot seek back leave the data chunk's length open: 0, or a
// placeholder (sox writes 0x7ffff000). A stream may carry any length of a
// gigabyte or more. Such a file is read to its end.
bool isOpenLength (juce::int64 dataBytes, bool fromStream)
{
    constexpr juce::int64 kPlaceholderBytes = juce::int64 { 1 } << 30;
    return dataBytes == 0 || dataBytes == 0xffffffff || dataBytes == 0x7fffffff || dataBytes == 0x7ffff000
        || (fromStream && dataBytes >= kPlaceholderBytes);
}

std::unique_ptr<juce::AudioFormatReader> openSource (std::unique_ptr<ByteSource> source,
                                                     const juce::String& shown,
                                                     bool fromStream,
                                                     juce::String& error)
{
    const auto fail = [&] (const juce::String& why) {
        error = "cannot read " + shown + ": " + why;
        return std::unique_ptr<juce::AudioFormatReader>();
    };

    if (source->size() == 0)
        return fail ("it is empty");

    std::uint8_t start[16] {};
    const auto startBytes = source->readAt (0, start, (juce::int64) sizeof (start));
    if (startBytes < 0)
        return fail (juce::String (std::strerror (EIO)));

    auto container = containerOf (start, startBytes);
    if (container == Container::unknown)
        return fail (juce::String ("not an audio file in a supported format (") + kSupportedInputs + ")");

    // An ID3 tag may stand before MP3 or FLAC.
    const auto tagEnd = id3TagEnd (start, startBytes);
    if (tagEnd > 0)
    {
        std::uint8_t behind[4] {};
        if (source->readAt (tagEnd, behind, 4) == 4 && std::memcmp (behind, "fLaC", 4) == 0)
            container = Container::flac;
    }

    const auto checkLayout = [&] (int channels, int rate) {
        if (channels < 1 || channels > 2)
        {
            error = shown + " has " + juce::String (channels) + " channels; only mono and stereo files can be rendered";
            return false;
        }
        if (rate < (int) kLowestInputRate || rate > (int) kHighestInputRate)
        {
            fail ("its sample rate, " + juce::String (rate) + " Hz, is outside the 1,000 Hz .. 768,000 Hz that can be rendered");
            return false;
        }
        return true;
    };

    //==========================================================================
    // MPEG audio: the length is counted by decoding. Only a length tag states
    // one; where there is none, libmpg123's figure is a guess from the first frame.
    if (container == Container::mpeg)
    {
        juce::String why;
        auto decoder = MpegDecoder::open (*source, why);
        if (decoder == nullptr)
            return fail ("it looks like MPEG audio (MP3), but no MPEG audio frame in it can be decoded (" + why + ")");
        if (! checkLayout (decoder->numChannels(), (int) decoder->sampleRate()))
            return nullptr;

        const double rate = (double) decoder->sampleRate();
        const auto stated = decoder->statedLength();
        std::vector<float> scratch ((size_t) kChunkFrames * (size_t) decoder->numChannels());
        juce::int64 decoded = 0;
        for (;;)
        {
            const auto got = decoder->read (scratch.data(), kChunkFrames);
            if (got < 0)
                return fail ("the audio cannot be decoded after " + secondsText ((double) decoded, rate) + ": " + decoder->problem());
            if (got == 0)
                break;
            decoded += got;
        }

        if (decoded == 0)
            return fail ("it looks like MPEG audio (MP3), but no MPEG audio frame in it can be decoded");

        if (mpegHasLengthTag (*source, tagEnd) && ! decoder->joined() && decoded < stated)
            return fail ("the file is cut short or damaged: its length tag declares " + secondsText ((double) stated, rate)
                         + ", it holds " + secondsText ((double) decoded, rate));

        const auto channels = decoder->numChannels();
        decoder.reset();
        const auto size = source->size();
        return std::make_unique<InputReader> (std::move (source), DecoderKind::mpeg, std::vector<Link> { { 0, size, decoded } },
                                              sndfileFormatName (SF_FORMAT_MPEG), (int) rate, channels);
    }

    //==========================================================================
    // A WAV whose writer left the length open is read to its end.
    if (container == Container::wav)
    {
        const bool bigEndian = std::memcmp (start, "RIFX", 4) == 0;
        const auto promise = readPromise (*source, container, bigEndian);
        const auto available = source->size() - promise.dataOffset;
        if (promise.sizeField >= 0 && available > 0 && isOpenLength (promise.dataBytes, fromStream)
            && (promise.dataBytes == 0 || promise.dataBytes > available))
        {
            if (available > 0xffffffffLL)
                return fail ("its length was left open (a file written to a pipe, or a recording that was stopped), and "
                             "a WAV file cannot hold the "
                             + juce::String (available) + " bytes of audio behind it");
            auto patched = std::make_unique<PatchedBytes> (std::move (source));
            patched->patch (promise.sizeField, (std::uint64_t) available, 4, bigEndian);
            if (patched->size() - 8 <= 0xffffffffLL)
                patched->patch (4, (std::uint64_t) (patched->size() - 8), 4, bigEndian);
            source = std::move (patched);
        }
    }

    auto links = container == Container::ogg ? oggLinks (*source) : std::vector<Link> { { 0, source->size(), 0 } };
    const bool chained = links.size() > 1;

    int firstRate = 0, firstChannels = 0, firstFormat = 0;
    juce::int64 framesBefore = 0;
    for (size_t index = 0; index < links.size(); ++index)
    {
        auto& link = links[index];
        SliceBytes bytes (*source, link.offset, link.bytes);
        SF_INFO info {};
        auto decoder = SndfileDecoder::open (bytes, info);

        // The messages of a chained file name the link.
        const auto where = chained ? "the chained stream's link " + juce::String (index + 1) + " of " + juce::String (links.size())
                + " (at " + secondsText ((double) framesBefore, firstRate > 0 ? firstRate : 1) + ")"
                                   : juce::String();
        const auto failIn = [&] (const juce::String& why) { return fail (chained ? where + ": " + why : why); };

        if (decoder == nullptr)
            return failIn ("the file is damaged or not in a supported format (" + juce::String (sf_strerror (nullptr)) + ")");

        const int major = info.format & SF_FORMAT_TYPEMASK;
        const int subtype = info.format & SF_FORMAT_SUBMASK;
        switch (major)
        {
            case SF_FORMAT_WAV:
            case SF_FORMAT_WAVEX:
            case SF_FORMAT_RF64:
            case SF_FORMAT_W64:
            case SF_FORMAT_AIFF:
            case SF_FORMAT_CAF:
            case SF_FORMAT_FLAC:
            case SF_FORMAT_OGG:
                break;
            default:
                return failIn ("it is " + sndfileFormatName (major) + ", which is not read here (supported: " + kSupportedInputs + ")");
        }

        if (! isReadSampleFormat (subtype))
            return failIn ("its samples are " + sndfileFormatName (subtype) + ", a sample format this renderer does not read");

        if (index == 0)
        {
            if (! checkLayout (info.channels, info.samplerate))
                return nullptr;
            firstRate = info.samplerate;
            firstChannels = info.channels;
            firstFormat = info.format;
        }
        else if (info.samplerate != firstRate || info.channels != firstChannels)
        {
            return failIn ("its streams differ in sample rate or channels (" + juce::String (firstRate) + " Hz, " + juce::String (firstChannels)
                           + " ch, then " + juce::String (info.samplerate) + " Hz, " + juce::String (info.channels)
                           + " ch); only a chain of one rate and layout can be rendered as one file");
        }

        if (info.frames < 0)
            return failIn ("its header is damaged");

        const double rate = info.samplerate;
        const auto shortfall = [&] (const juce::String& declared, double holds) {
            return failIn ("the file is cut short: its header declares " + declared + ", it holds " + secondsText (holds, rate));
        };

        juce::int64 frames = info.frames;

        // What an uncompressed container's header promises, against what the file holds.
        if (container != Container::flac && container != Container::ogg)
        {
            const int frameBytes = bytesPerSample (subtype) * info.channels;
            const auto promise = readPromise (*source, container, std::memcmp (start, "RIFX", 4) == 0);

            if (promise.stated && promise.frames >= 0)
            {
                const bool placeholder = fromStream && frameBytes > 0 && promise.frames >= (juce::int64 { 1 } << 30) / frameBytes;
                if (promise.frames > frames && ! placeholder)
                    return shortfall (secondsText ((double) promise.frames, rate), (double) frames);
            }
            else if (promise.stated)
            {
                const auto available = std::max<juce::int64> (0, source->size() - promise.dataOffset);
                if (promise.dataBytes > available && ! isOpenLength (promise.dataBytes, fromStream))
                {
                    // Compressed samples (ADPCM) have no fixed size: their share of the bytes.
                    if (frameBytes > 0)
                        return shortfall (secondsText ((double) (promise.dataBytes / frameBytes), rate), (double) frames);
                    if (available > 0)
                        return shortfall (secondsText ((double) frames * (double) promise.dataBytes / (double) available, rate), (double) frames);
                    return shortfall (juce::String (promise.dataBytes) + " bytes of audio", 0.0);
                }
            }
        }

        // Compressed audio is decoded once to its end before rendering: a stream
        // that breaks off, or holds less than it declares, is found before any
        // output is written. FLAC may leave its length unknown (0 in STREAMINFO,
        // as a writer to a pipe does): it is counted by decoding.
        if (! isPlainSampleFormat (subtype) || major == SF_FORMAT_FLAC)
        {
            const bool lengthUnknown = info.frames == SF_COUNT_MAX;
            if (lengthUnknown && major != SF_FORMAT_FLAC)
                return failIn ("the stream ends without its end mark: the file is cut short");

            std::vector<float> scratch ((size_t) kChunkFrames * (size_t) info.channels);
            juce::int64 decoded = 0;
            bool broken = false;
            for (;;)
            {
                const auto got = decoder->read (scratch.data(), kChunkFrames);
                broken = got < 0;
                if (got <= 0)
                    break;
                decoded += got;
                if (decoded > info.frames)
                    break;
            }

            if (broken)
                // clang-format off
                return failIn ("the file is cut short or damaged: " + (lengthUnknown ? juce::String ("its audio")
                                                                                      : "its header declares " + secondsText ((double) info.frames, rate) + ", the audio")
                               + " cannot be decoded after " + secondsText ((double) decoded, rate) + " (" + decoder->problem() + ")");
            // clang-format on

            if (major == SF_FORMAT_OGG && logTellsOfOggDamage (decoder->get()))
                return failIn ("the Ogg stream is damaged: pages are missing or corrupt");

            if (! lengthUnknown && decoded < info.frames)
                return shortfall (secondsText ((double) info.frames, rate), (double) decoded);

            if (major == SF_FORMAT_FLAC)
            {
                const auto blocks = flacBlocks (*source, tagEnd);
                if (blocks.stated > 0 && blocks.firstFrame > 0 && blocks.firstFrame != blocks.stated
                    && (blocks.firstFrame > blocks.stated || decoded > blocks.firstFrame))
                    return fail ("the file is damaged: its STREAMINFO declares blocks of " + juce::String (blocks.stated)
                                 + " samples, its frames hold " + juce::String (blocks.firstFrame)
                                 + " (decoders would place its audio wrongly)");
            }

            frames = std::min<juce::int64> (decoded, info.frames);
        }

        link.frames = frames;
        framesBefore += frames;
    }

    return std::make_unique<InputReader> (std::move (source), DecoderKind::sndfile, std::move (links),
                                          sndfileFormatName (firstFormat & SF_FORMAT_TYPEMASK), firstRate, firstChannels);
}

} // namespace

//==============================================================================
std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& input, juce::String& error)
{
    const auto name = "cannot read input '" + input.getFullPathName() + "': ";

    if (isFolder (input))
    {
        error = name + "it is a folder";
        return nullptr;
    }

    if (! existsAtAll (input))
    {
        error = name + "no such file";
        return nullptr;
    }

    // A FIFO would wait for a writer and a device may never end.
    struct stat status = {};
    juce::String why;
    const int descriptor = vx::fd::openRegularFile (systemPath (input).c_str(), status, why);
    if (descriptor < 0)
    {
        error = name + why;
        return nullptr;
    }

    return openSource (std::make_unique<FileBytes> (descriptor, (juce::int64) status.st_size),
                       "input '" + input.getFullPathName() + "'", false, error);
}

std::unique_ptr<juce::AudioFormatReader> openStandardInput (juce::String& error)
{
    const juce::String name ("cannot read standard input: ");

    // A file redirected to standard input is read in place.
    struct stat status = {};
    if (::fstat (STDIN_FILENO, &status) == 0 && S_ISREG (status.st_mode) && ::lseek (STDIN_FILENO, 0, SEEK_CUR) == 0)
    {
        const int descriptor = ::fcntl (STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (descriptor >= 0)
            return openSource (std::make_unique<FileBytes> (descriptor, (juce::int64) status.st_size), "standard input", true, error);
    }

    // Read in chunks and appended: the buffer grows geometrically, so the
    // whole stream costs time in proportion to its length.
    std::vector<char> bytes;
    try
    {
        std::vector<char> chunk (1 << 20);
        bool judged = false;
        for (;;)
        {
            const auto got = vx::fd::readSome (STDIN_FILENO, chunk.data(), chunk.size());
            if (got < 0)
            {
                error = name + juce::String (std::strerror (errno));
                return nullptr;
            }
            if (got == 0)
                break;
            bytes.insert (bytes.end(), chunk.data(), chunk.data() + got);

            // A stream that is not audio (`< /dev/zero`) is refused on its
            // first bytes rather than read on without end.
            if (! judged && bytes.size() >= 16)
            {
                judged = true;
                if (containerOf (reinterpret_cast<const std::uint8_t*> (bytes.data()), (juce::int64) bytes.size()) == Container::unknown)
                {
                    error = name + "not an audio file in a supported format (" + kSupportedInputs + ")";
                    return nullptr;
                }
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        error = name + "it is too large to hold in memory";
        return nullptr;
    }

    return openSource (std::make_unique<MemoryBytes> (std::move (bytes)), "standard input", true, error);
}

std::unique_ptr<juce::AudioFormatReader> openInputFromMemory (juce::MemoryBlock bytes,
                                                              const juce::String& shownAs,
                                                              bool fromStream,
                                                              juce::String& error)
{
    const auto* start = static_cast<const char*> (bytes.getData());
    return openSource (std::make_unique<MemoryBytes> (std::vector<char> (start, start + bytes.getSize())), shownAs, fromStream, error);
}

const char* supportedInputs() { return kSupportedInputs; }

juce::int64 nonFiniteSamplesRead (const juce::AudioFormatReader& reader)
{
    const auto* ours = dynamic_cast<const InputReader*> (&reader);
    return ours != nullptr ? ours->nonFiniteSamples() : 0;
}

juce::int64 samplesBeyondFloatRead (const juce::AudioFormatReader& reader)
{
    const auto* ours = dynamic_cast<const InputReader*> (&reader);
    return ours != nullptr ? ours->samplesBeyondFloat() : 0;
}
} // namespace render
