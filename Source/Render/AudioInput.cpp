#include "AudioInput.h"

#include <sndfile.h>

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

namespace render
{
namespace
{
//==============================================================================
// The bytes a decoder reads: a regular file, read in place, or memory.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    virtual juce::int64 size() const = 0;

    // Copies up to `count` bytes from `position`; returns how many, or -1 on an error.
    virtual juce::int64 readAt (juce::int64 position, void* destination, juce::int64 count) = 0;
};

class FileBytes final : public ByteSource
{
public:
    FileBytes (int descriptorToOwn, juce::int64 sizeInBytes) : descriptor (descriptorToOwn), length (sizeInBytes) {}
    ~FileBytes() override { ::close (descriptor); }

    juce::int64 size() const override { return length; }

    juce::int64 readAt (juce::int64 position, void* destination, juce::int64 count) override
    {
        juce::int64 done = 0;
        while (done < count)
        {
            const auto got = ::pread (descriptor, static_cast<char*> (destination) + done, (size_t) (count - done), (off_t) (position + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return done > 0 ? done : -1;
            if (got == 0)
                break;
            done += got;
        }
        return done;
    }

private:
    const int descriptor;
    const juce::int64 length;
};

class MemoryBytes final : public ByteSource
{
public:
    explicit MemoryBytes (std::vector<char> data) : bytes (std::move (data)) {}

    juce::int64 size() const override { return (juce::int64) bytes.size(); }

    juce::int64 readAt (juce::int64 position, void* destination, juce::int64 count) override
    {
        if (position < 0 || position >= size() || count <= 0)
            return 0;
        const auto n = std::min (count, size() - position);
        std::memcpy (destination, bytes.data() + position, (size_t) n);
        return n;
    }

private:
    const std::vector<char> bytes;
};

//==============================================================================
// libsndfile's view of a ByteSource: a seekable, read-only file.
struct VirtualFile
{
    ByteSource* source = nullptr;
    sf_count_t position = 0;
};

VirtualFile& asFile (void* userData) { return *static_cast<VirtualFile*> (userData); }

SF_VIRTUAL_IO virtualIo {
    [] (void* user) -> sf_count_t { return asFile (user).source->size(); },
    [] (sf_count_t offset, int whence, void* user) -> sf_count_t
    {
        auto& file = asFile (user);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file.position : file.source->size();
        sf_count_t target = 0;
        if (__builtin_add_overflow (base, offset, &target) || target < 0)
            return -1;
        file.position = target;
        return target;
    },
    [] (void* destination, sf_count_t count, void* user) -> sf_count_t
    {
        auto& file = asFile (user);
        if (count <= 0)
            return 0;
        const auto got = file.source->readAt (file.position, destination, count);
        if (got <= 0)
            return 0;
        file.position += got;
        return got;
    },
    [] (const void*, sf_count_t, void*) -> sf_count_t { return 0; },
    [] (void* user) -> sf_count_t { return asFile (user).position; }
};

struct SndfileCloser
{
    void operator() (SNDFILE* file) const { sf_close (file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

//==============================================================================
// The containers read, told apart by their first bytes before any decoder
// sees the file: libsndfile knows many more, and each is code a crafted file
// could reach.
enum class Container { unknown, wav, rf64, w64, aiff, caf, flac, ogg, mpeg };

const char* const kSupportedInputs = "WAV, RF64, W64, AIFF, AIFF-C, CAF, FLAC, Ogg Vorbis, Opus, MP3";

Container containerOf (const std::uint8_t* b, juce::int64 size)
{
    const auto is = [&] (int at, const char* tag) { return size >= at + 4 && std::memcmp (b + at, tag, 4) == 0; };
    static const std::uint8_t w64Riff[] = { 'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 };

    if ((is (0, "RIFF") || is (0, "RIFX")) && is (8, "WAVE"))
        return Container::wav;
    if ((is (0, "RF64") || is (0, "BW64")) && is (8, "WAVE"))
        return Container::rf64;
    if (size >= 16 && std::memcmp (b, w64Riff, sizeof (w64Riff)) == 0)
        return Container::w64;
    if (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC")))
        return Container::aiff;
    if (is (0, "caff"))
        return Container::caf;
    if (is (0, "fLaC"))
        return Container::flac;
    if (is (0, "OggS"))
        return Container::ogg;
    // An ID3 tag may stand before MP3 or FLAC; libsndfile looks behind it.
    if (size >= 3 && std::memcmp (b, "ID3", 3) == 0)
        return Container::mpeg;
    if (size >= 2 && b[0] == 0xff && (b[1] & 0xe0) == 0xe0)
        return Container::mpeg;
    return Container::unknown;
}

//==============================================================================
// What the header of an uncompressed container promises: the size of its
// audio data (or, for AIFF, its frame count). libsndfile quietly shortens
// a promise the file cannot keep; this is read to tell a cut file from a
// whole one.
struct Promise
{
    bool stated = false;
    juce::int64 dataOffset = 0;
    juce::int64 dataBytes = 0;
    juce::int64 frames = -1; // AIFF's COMM chunk
};

std::uint64_t readUnsigned (const std::uint8_t* p, int bytes, bool bigEndian)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= (std::uint64_t) p[bigEndian ? bytes - 1 - i : i] << (8 * i);
    return value;
}

// Walks the chunk headers only (a bounded number of them), never their content.
Promise readPromise (ByteSource& source, Container container, bool bigEndianRiff)
{
    constexpr int kMaxChunks = 1 << 20;
    const auto size = source.size();
    Promise promise;
    std::uint8_t h[32];
    const auto header = [&] (juce::int64 at, int n) { return at >= 0 && at + n <= size && source.readAt (at, h, n) == n; };

    if (container == Container::wav || container == Container::rf64)
    {
        juce::int64 ds64Data = -1;
        juce::int64 at = 12;
        for (int i = 0; i < kMaxChunks && header (at, 8); ++i)
        {
            const auto chunkSize = (juce::int64) readUnsigned (h + 4, 4, bigEndianRiff);
            if (container == Container::rf64 && std::memcmp (h, "ds64", 4) == 0 && header (at + 16, 8))
                ds64Data = (juce::int64) std::min<std::uint64_t> (readUnsigned (h, 8, false), (std::uint64_t) INT64_MAX / 2);
            else if (std::memcmp (h, "data", 4) == 0)
            {
                promise.dataOffset = at + 8;
                promise.dataBytes = container == Container::rf64 && chunkSize == 0xffffffff && ds64Data >= 0 ? ds64Data : chunkSize;
                // An empty data chunk with more behind it is how some stream writers leave the length open.
                promise.stated = promise.dataBytes > 0;
                break;
            }
            at += 8 + chunkSize + (chunkSize & 1);
        }
    }
    else if (container == Container::w64)
    {
        juce::int64 at = 40;
        for (int i = 0; i < kMaxChunks && header (at, 24); ++i)
        {
            const auto chunkSize = (juce::int64) std::min<std::uint64_t> (readUnsigned (h + 16, 8, false), (std::uint64_t) INT64_MAX / 2);
            if (chunkSize < 24)
                break;
            if (std::memcmp (h, "data", 4) == 0)
            {
                promise = { true, at + 24, chunkSize - 24, -1 };
                break;
            }
            at += (chunkSize + 7) & ~juce::int64 { 7 };
        }
    }
    else if (container == Container::aiff)
    {
        juce::int64 at = 12;
        for (int i = 0; i < kMaxChunks && header (at, 8); ++i)
        {
            const auto chunkSize = (juce::int64) readUnsigned (h + 4, 4, true);
            if (std::memcmp (h, "COMM", 4) == 0 && header (at + 8, 6))
            {
                promise.frames = (juce::int64) readUnsigned (h + 2, 4, true);
                promise.stated = true;
                break;
            }
            at += 8 + chunkSize + (chunkSize & 1);
        }
    }
    else if (container == Container::caf)
    {
        juce::int64 at = 8;
        for (int i = 0; i < kMaxChunks && header (at, 12); ++i)
        {
            const auto chunkSize = (juce::int64) readUnsigned (h + 4, 8, true);
            if (std::memcmp (h, "data", 4) == 0)
            {
                // A size of -1 means "to the end of the file".
                if (chunkSize >= 4)
                    promise = { true, at + 16, chunkSize - 4, -1 };
                break;
            }
            if (chunkSize < 0 || chunkSize > size)
                break;
            at += 12 + chunkSize;
        }
    }

    return promise;
}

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
constexpr int kChunkFrames = 4096;

class SndfileReader final : public juce::AudioFormatReader
{
public:
    SndfileReader (std::unique_ptr<ByteSource> bytes, std::unique_ptr<VirtualFile> view, SndfileHandle handle,
                   const SF_INFO& info, juce::int64 frames)
        : juce::AudioFormatReader (nullptr, sndfileFormatName (info.format & SF_FORMAT_TYPEMASK)),
          source (std::move (bytes)),
          file (std::move (view)),
          sndfile (std::move (handle)),
          interleaved ((size_t) kChunkFrames * (size_t) info.channels)
    {
        sampleRate = info.samplerate;
        numChannels = (unsigned int) info.channels;
        lengthInSamples = frames;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                           startSampleInFile, numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;

        if (startSampleInFile != position)
        {
            if (sf_seek (sndfile.get(), startSampleInFile, SEEK_SET) != startSampleInFile)
                return false;
            position = startSampleInFile;
        }

        const int channels = (int) numChannels;
        while (numSamples > 0)
        {
            const int frames = std::min (numSamples, kChunkFrames);
            if (sf_readf_float (sndfile.get(), interleaved.data(), frames) != frames || sf_error (sndfile.get()) != SF_ERR_NO_ERROR)
                return false;

            // Each position's samples are counted once, however often it is read.
            const auto fresh = std::min<juce::int64> (frames, std::max<juce::int64> (0, position + frames - countedUpTo));
            for (juce::int64 i = (frames - fresh) * channels; i < (juce::int64) frames * channels; ++i)
                nonFinite += std::isfinite (interleaved[(size_t) i]) ? 0 : 1;
            countedUpTo = std::max (countedUpTo, position + frames);

            for (int channel = 0; channel < std::min (channels, numDestChannels); ++channel)
                if (auto* dest = reinterpret_cast<float*> (destChannels[channel]))
                    for (int i = 0; i < frames; ++i)
                        dest[startOffsetInDestBuffer + i] = interleaved[(size_t) (i * channels + channel)];

            position += frames;
            startOffsetInDestBuffer += frames;
            numSamples -= frames;
        }
        return true;
    }

    juce::int64 nonFiniteSamples() const { return nonFinite; }

private:
    const std::unique_ptr<ByteSource> source;
    const std::unique_ptr<VirtualFile> file;
    const SndfileHandle sndfile;
    std::vector<float> interleaved;
    juce::int64 position = 0;
    juce::int64 countedUpTo = 0;
    juce::int64 nonFinite = 0;
};

//==============================================================================
// Opens `source` through libsndfile's virtual I/O, so a file and bytes in
// memory take the same path.
SndfileHandle openSndfile (ByteSource& source, VirtualFile& view, SF_INFO& info)
{
    view = { &source, 0 };
    info = {};
    return SndfileHandle (sf_open_virtual (&virtualIo, SFM_READ, &info, &view));
}

std::unique_ptr<juce::AudioFormatReader> openSource (std::unique_ptr<ByteSource> source,
                                                     const juce::String& shown,
                                                     bool fromStream,
                                                     juce::String& error)
{
    const auto fail = [&] (const juce::String& why)
    {
        error = "cannot read " + shown + ": " + why;
        return std::unique_ptr<juce::AudioFormatReader>();
    };

    if (source->size() == 0)
        return fail ("it is empty");

    std::uint8_t start[16] {};
    const auto startBytes = source->readAt (0, start, (juce::int64) sizeof (start));
    if (startBytes < 0)
        return fail (juce::String (std::strerror (EIO)));

    const auto container = containerOf (start, startBytes);
    if (container == Container::unknown)
        return fail (juce::String ("not an audio file in a supported format (") + kSupportedInputs + ")");

    auto view = std::make_unique<VirtualFile>();
    SF_INFO info {};
    auto handle = openSndfile (*source, *view, info);
    if (handle == nullptr)
        return fail ("the file is damaged or not in a supported format (" + juce::String (sf_strerror (nullptr)) + ")");

    const int major = info.format & SF_FORMAT_TYPEMASK;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    switch (major)
    {
        case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: case SF_FORMAT_RF64: case SF_FORMAT_W64: case SF_FORMAT_AIFF:
        case SF_FORMAT_CAF: case SF_FORMAT_FLAC: case SF_FORMAT_OGG: case SF_FORMAT_MPEG:
            break;
        default:
            return fail ("it is " + sndfileFormatName (major) + ", which is not read here (supported: " + kSupportedInputs + ")");
    }

    if (! isReadSampleFormat (subtype))
        return fail ("its samples are " + sndfileFormatName (subtype) + ", a sample format this renderer does not read");

    if (info.channels < 1 || info.channels > 2)
    {
        error = shown + " has " + juce::String (info.channels) + " channels; only mono and stereo files can be rendered";
        return nullptr;
    }

    if (info.samplerate < (int) kLowestInputRate || info.samplerate > (int) kHighestInputRate)
        return fail ("its sample rate, " + juce::String (info.samplerate)
                     + " Hz, is outside the 1,000 Hz .. 768,000 Hz that can be rendered");

    if (info.frames < 0)
        return fail ("its header is damaged");

    const double rate = info.samplerate;
    const auto shortfall = [&] (const juce::String& declared, double holds)
    {
        return fail ("the file is cut short: its header declares " + declared + ", it holds " + secondsText (holds, rate));
    };

    juce::int64 frames = info.frames;

    // What an uncompressed container's header promises, against what the file holds.
    if (container != Container::flac && container != Container::ogg && container != Container::mpeg)
    {
        // Writers that cannot seek back (a pipe) leave a gigabyte or more as the length.
        constexpr juce::int64 kPlaceholderBytes = juce::int64 { 1 } << 30;
        const int frameBytes = bytesPerSample (subtype) * info.channels;
        const auto promise = readPromise (*source, container, std::memcmp (start, "RIFX", 4) == 0);

        if (promise.stated && promise.frames >= 0)
        {
            const bool placeholder = fromStream && frameBytes > 0 && promise.frames >= kPlaceholderBytes / frameBytes;
            if (promise.frames > frames && ! placeholder)
                return shortfall (secondsText ((double) promise.frames, rate), (double) frames);
        }
        else if (promise.stated)
        {
            const bool placeholder = fromStream && promise.dataBytes >= kPlaceholderBytes;
            const auto available = std::max<juce::int64> (0, source->size() - promise.dataOffset);
            if (promise.dataBytes > available && ! placeholder)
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
    // output is written.
    if (! isPlainSampleFormat (subtype) || major == SF_FORMAT_FLAC)
    {
        if (info.frames == SF_COUNT_MAX)
            return fail ("the stream ends without its end mark: the file is cut short");

        std::vector<float> scratch ((size_t) kChunkFrames * (size_t) info.channels);
        // libsndfile clears a decoder's error on the next read: each read is checked.
        juce::int64 decoded = 0;
        int problem = SF_ERR_NO_ERROR;
        for (;;)
        {
            const auto got = sf_readf_float (handle.get(), scratch.data(), kChunkFrames);
            problem = sf_error (handle.get());
            if (got <= 0 || problem != SF_ERR_NO_ERROR)
                break;
            decoded += got;
            if (decoded > info.frames)
                break;
        }

        if (problem != SF_ERR_NO_ERROR)
            return fail ("the file is cut short or damaged: its header declares " + secondsText ((double) info.frames, rate)
                         + ", the audio cannot be decoded after " + secondsText ((double) decoded, rate)
                         + " (" + juce::String (sf_error_number (problem)) + ")");

        if (major == SF_FORMAT_OGG && logTellsOfOggDamage (handle.get()))
            return fail ("the Ogg stream is damaged: pages are missing or corrupt");

        // An MP3 without a length tag only has an estimate of its length.
        const auto tolerance = major == SF_FORMAT_MPEG ? std::max<juce::int64> (2 * 1152, info.frames / 100) : 0;
        if (decoded + tolerance < info.frames)
            return shortfall (secondsText ((double) info.frames, rate), (double) decoded);

        frames = std::min<juce::int64> (decoded, info.frames);

        // Decoded again from the start for the render.
        handle = openSndfile (*source, *view, info);
        if (handle == nullptr)
            return fail ("it cannot be opened a second time (" + juce::String (sf_strerror (nullptr)) + ")");
    }

    return std::make_unique<SndfileReader> (std::move (source), std::move (view), std::move (handle), info, frames);
}

} // namespace

//==============================================================================
std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& input, juce::String& error)
{
    const auto name = "cannot read input '" + input.getFullPathName() + "': ";

    if (input.isDirectory())
    {
        error = name + "it is a folder";
        return nullptr;
    }

    if (! input.exists())
    {
        error = name + "no such file";
        return nullptr;
    }

    // Opened without blocking, then checked: a FIFO would wait for a writer
    // and a device may never end.
    const int descriptor = ::open (input.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
    {
        error = name + juce::String (std::strerror (errno));
        return nullptr;
    }

    struct stat status {};
    if (::fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
    {
        ::close (descriptor);
        error = name + "it is not a regular file";
        return nullptr;
    }

    return openSource (std::make_unique<FileBytes> (descriptor, (juce::int64) status.st_size),
                       "input '" + input.getFullPathName() + "'", false, error);
}

std::unique_ptr<juce::AudioFormatReader> openStandardInput (juce::String& error)
{
    const juce::String name ("cannot read standard input: ");

    // A file redirected to standard input is read in place.
    struct stat status {};
    if (::fstat (STDIN_FILENO, &status) == 0 && S_ISREG (status.st_mode) && ::lseek (STDIN_FILENO, 0, SEEK_CUR) == 0)
    {
        const int descriptor = ::fcntl (STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (descriptor >= 0)
            return openSource (std::make_unique<FileBytes> (descriptor, (juce::int64) status.st_size), "standard input", true, error);
    }

    std::vector<char> bytes;
    try
    {
        for (;;)
        {
            const auto filled = bytes.size();
            bytes.resize (std::max<size_t> (filled + (1 << 16), std::min<size_t> (2 * filled, filled + (1 << 28))));
            const auto got = ::read (STDIN_FILENO, bytes.data() + filled, bytes.size() - filled);
            bytes.resize (filled + (size_t) std::max<ssize_t> (got, 0));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
            {
                error = name + juce::String (std::strerror (errno));
                return nullptr;
            }
            if (got == 0)
                break;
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

juce::int64 nonFiniteSamplesRead (const juce::AudioFormatReader& reader)
{
    const auto* ours = dynamic_cast<const SndfileReader*> (&reader);
    return ours != nullptr ? ours->nonFiniteSamples() : 0;
}
} // namespace render
