#include "AudioInput.h"

#include "FilePaths.h"

#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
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

// A stretch of another source, seen as a whole file: one link of a chained Ogg file.
class SliceBytes final : public ByteSource
{
public:
    SliceBytes (ByteSource& whole, juce::int64 offset, juce::int64 sizeInBytes) : source (whole), start (offset), length (sizeInBytes) {}

    juce::int64 size() const override { return length; }

    juce::int64 readAt (juce::int64 position, void* destination, juce::int64 count) override
    {
        if (position < 0 || position >= length || count <= 0)
            return 0;
        return source.readAt (start + position, destination, std::min (count, length - position));
    }

private:
    ByteSource& source;
    const juce::int64 start, length;
};

// Another source with a few bytes replaced: a header's length field set to
// what the file holds, where the writer left it open.
class PatchedBytes final : public ByteSource
{
public:
    explicit PatchedBytes (std::unique_ptr<ByteSource> original) : source (std::move (original)) {}

    void patch (juce::int64 position, std::uint64_t value, int bytes, bool bigEndian)
    {
        for (int i = 0; i < bytes; ++i)
            patches.push_back ({ position + i, (std::uint8_t) (value >> (8 * (bigEndian ? bytes - 1 - i : i))) });
    }

    juce::int64 size() const override { return source->size(); }

    juce::int64 readAt (juce::int64 position, void* destination, juce::int64 count) override
    {
        const auto got = source->readAt (position, destination, count);
        for (const auto& p : patches)
            if (p.first >= position && p.first < position + got)
                static_cast<std::uint8_t*> (destination)[p.first - position] = p.second;
        return got;
    }

private:
    const std::unique_ptr<ByteSource> source;
    std::vector<std::pair<juce::int64, std::uint8_t>> patches;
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
    juce::int64 sizeField = -1; // WAV: where the data chunk's size is written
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
                promise.sizeField = at + 4;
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

// One decoder over one stream: frames in order, as float.
class Decoder
{
public:
    virtual ~Decoder() = default;

    // Up to `frames` interleaved frames; 0 at the end; -1 where the stream cannot be decoded further.
    virtual juce::int64 read (float* interleaved, int frames) = 0;
    virtual bool seek (juce::int64 frame) = 0;

    // Why the last read failed.
    virtual juce::String problem() const = 0;

    // For the last read, per sample: 1 where a finite sample of the file was
    // too large for a float (and became infinite); nullptr where none can be.
    virtual const std::vector<std::uint8_t>* beyondFloat() const { return nullptr; }
};

class SndfileDecoder final : public Decoder
{
public:
    // Opens `source` through libsndfile's virtual I/O, so a file and bytes in
    // memory take the same path. nullptr when libsndfile cannot open it.
    static std::unique_ptr<SndfileDecoder> open (ByteSource& source, SF_INFO& info)
    {
        std::unique_ptr<SndfileDecoder> decoder (new SndfileDecoder (source));
        info = {};
        decoder->handle.reset (sf_open_virtual (&virtualIo, SFM_READ, &info, &decoder->view));
        if (decoder->handle == nullptr)
            return nullptr;
        decoder->wide = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE;
        decoder->channels = info.channels;
        return decoder;
    }

    juce::int64 read (float* interleaved, int frames) override
    {
        // libsndfile clears a decoder's error on the next read: each read is checked.
        const auto got = wide ? readWide (interleaved, frames) : sf_readf_float (handle.get(), interleaved, frames);
        error = sf_error (handle.get());
        return error != SF_ERR_NO_ERROR ? -1 : got;
    }

    const std::vector<std::uint8_t>* beyondFloat() const override { return wide ? &outOfRange : nullptr; }

    bool seek (juce::int64 frame) override { return sf_seek (handle.get(), frame, SEEK_SET) == frame; }
    juce::String problem() const override { return sf_error_number (error); }
    SNDFILE* get() const { return handle.get(); }

private:
    explicit SndfileDecoder (ByteSource& source) : view { &source, 0 } {}

    // 64-bit samples are read as such: one beyond the range of float (1e300)
    // becomes infinite as a float, and is marked so it is not taken for one
    // that was infinite in the file.
    juce::int64 readWide (float* interleaved, int frames)
    {
        const auto count = (size_t) frames * (size_t) channels;
        samples.resize (count);
        outOfRange.assign (count, 0);
        const auto got = sf_readf_double (handle.get(), samples.data(), frames);
        for (size_t i = 0; i < (size_t) std::max<sf_count_t> (got, 0) * (size_t) channels; ++i)
        {
            interleaved[i] = (float) samples[i];
            outOfRange[i] = std::isfinite (samples[i]) && ! std::isfinite (interleaved[i]) ? 1 : 0;
        }
        return got;
    }

    VirtualFile view;
    SndfileHandle handle;
    int error = SF_ERR_NO_ERROR;
    bool wide = false;
    int channels = 1;
    std::vector<double> samples;
    std::vector<std::uint8_t> outOfRange;
};

// MPEG audio (MP3, MP2) through libmpg123, quiet: its notes would break the
// one line a run prints. Files joined with `cat` are decoded through to the
// end, not only their first part.
class MpegDecoder final : public Decoder
{
public:
    // nullptr, with `why` set, when no MPEG audio can be decoded from `source`.
    static std::unique_ptr<MpegDecoder> open (ByteSource& source, juce::String& why)
    {
        static std::once_flag initialised;
        std::call_once (initialised, [] { mpg123_init(); });

        std::unique_ptr<MpegDecoder> decoder (new MpegDecoder (source));
        int error = MPG123_OK;
        decoder->handle = mpg123_new (nullptr, &error);
        if (decoder->handle == nullptr)
        {
            why = mpg123_plain_strerror (error);
            return nullptr;
        }

        auto* mh = decoder->handle;
        mpg123_param (mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT | MPG123_GAPLESS, 0.0);
        mpg123_param (mh, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
        mpg123_replace_reader_handle (mh, readBytes, seekBytes, nullptr);

        int encoding = 0;
        if (mpg123_open_handle (mh, &decoder->view) != MPG123_OK
            || mpg123_getformat (mh, &decoder->rate, &decoder->channels, &encoding) != MPG123_OK)
        {
            why = mpg123_strerror (mh);
            return nullptr;
        }
        return decoder;
    }

    ~MpegDecoder() override
    {
        mpg123_close (handle);
        mpg123_delete (handle);
    }

    long sampleRate() const { return rate; }
    int numChannels() const { return channels; }

    // Whether libmpg123 found a stream joined from several (each with its own length tag).
    bool joined() const
    {
        long value = 0;
        double unused = 0;
        return mpg123_getstate (handle, MPG123_FRANKENSTEIN, &value, &unused) == MPG123_OK && value != 0;
    }

    // The length before decoding: exact where the stream has a length tag, a guess otherwise.
    juce::int64 statedLength() const { return (juce::int64) mpg123_length (handle); }

    juce::int64 read (float* interleaved, int frames) override
    {
        const size_t frameBytes = sizeof (float) * (size_t) channels;
        const size_t wanted = (size_t) frames * frameBytes;
        size_t filled = 0;
        int idle = 0;
        while (filled < wanted && idle < 16)
        {
            size_t done = 0;
            const int result = mpg123_read (handle, reinterpret_cast<unsigned char*> (interleaved) + filled, wanted - filled, &done);
            filled += done;
            idle = done > 0 ? 0 : idle + 1;
            if (result == MPG123_NEW_FORMAT)
            {
                long newRate = 0;
                int newChannels = 0, encoding = 0;
                mpg123_getformat (handle, &newRate, &newChannels, &encoding);
                if (newRate != rate || newChannels != channels)
                {
                    why = "its sample rate or channels change within the stream (" + juce::String (rate) + " Hz, "
                        + juce::String (channels) + " ch, then " + juce::String (newRate) + " Hz, " + juce::String (newChannels)
                        + " ch; files joined with cat?)";
                    return -1;
                }
                continue;
            }
            if (result == MPG123_DONE)
                break;
            if (result != MPG123_OK)
            {
                why = mpg123_strerror (handle);
                return -1;
            }
        }
        return (juce::int64) (filled / frameBytes);
    }

    bool seek (juce::int64 frame) override { return mpg123_seek (handle, (off_t) frame, SEEK_SET) == (off_t) frame; }
    juce::String problem() const override { return why; }

private:
    explicit MpegDecoder (ByteSource& source) : view { &source, 0 } {}

    static ssize_t readBytes (void* user, void* destination, size_t count)
    {
        return (ssize_t) virtualIo.read (destination, (sf_count_t) count, user);
    }

    static off_t seekBytes (void* user, off_t offset, int whence)
    {
        return (off_t) virtualIo.seek ((sf_count_t) offset, whence, user);
    }

    VirtualFile view;
    mpg123_handle* handle = nullptr;
    long rate = 0;
    int channels = 0;
    juce::String why;
};

//==============================================================================
// Where an ID3v2 tag at the start ends (0 when there is none).
juce::int64 id3TagEnd (const std::uint8_t* b, juce::int64 size)
{
    if (size < 10 || std::memcmp (b, "ID3", 3) != 0)
        return 0;
    const juce::int64 body = ((juce::int64) (b[6] & 0x7f) << 21) | ((b[7] & 0x7f) << 14) | ((b[8] & 0x7f) << 7) | (b[9] & 0x7f);
    return 10 + body + ((b[5] & 0x10) != 0 ? 10 : 0);
}

// Whether the first MPEG frame carries a length tag (Xing/Info with a frame
// count, or VBRI): only then is a length stated that decoding must reach.
bool mpegHasLengthTag (ByteSource& source, juce::int64 from)
{
    std::vector<std::uint8_t> b (4096 + 64, 0);
    const auto got = source.readAt (from, b.data(), (juce::int64) b.size());
    for (juce::int64 at = 0; at + 4 <= got - 64; ++at)
    {
        const auto* h = b.data() + at;
        const int version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3;
        if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0 || version == 1 || layer == 0 || (h[2] >> 4) == 15 || ((h[2] >> 2) & 3) == 3)
            continue;
        if (std::memcmp (h + 36, "VBRI", 4) == 0)
            return true;
        const bool mono = (h[3] >> 6) == 3;
        const int sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        for (const int crc : { 0, 2 })
        {
            const auto* tag = h + 4 + sideInfo + crc;
            if ((std::memcmp (tag, "Xing", 4) == 0 || std::memcmp (tag, "Info", 4) == 0) && (tag[7] & 1) != 0)
                return true;
        }
        return false;
    }
    return false;
}

// The block size STREAMINFO states for a FLAC stream of fixed-size blocks, and
// the size of its first frame (0 where either is unknown). Such a stream numbers
// its frames, not its samples: a decoder places frame n at n times the stated
// size, so frames of another size land in the wrong place.
struct FlacBlocks
{
    int stated = 0;
    int firstFrame = 0;
};

FlacBlocks flacBlocks (ByteSource& source, juce::int64 from)
{
    FlacBlocks blocks;
    std::uint8_t h[16] {};
    juce::int64 at = from + 4;
    int minimum = 0, maximum = 0;
    for (int i = 0; i < (1 << 16); ++i)
    {
        if (source.readAt (at, h, 8) != 8)
            return {};
        const auto length = (juce::int64) readUnsigned (h + 1, 3, true);
        if ((h[0] & 0x7f) == 0)
        {
            minimum = (int) readUnsigned (h + 4, 2, true);
            maximum = (int) readUnsigned (h + 6, 2, true);
        }
        at += 4 + length;
        if ((h[0] & 0x80) != 0)
            break;
    }

    if (source.readAt (at, h, sizeof (h)) != (juce::int64) sizeof (h) || h[0] != 0xff || h[1] != 0xf8 || minimum != maximum)
        return {}; // not a frame of a fixed-size stream where it should be: libsndfile judges the rest

    int p = 4;
    if (h[4] >= 0x80)
        for (int bit = 6; bit > 0 && (h[4] >> bit) & 1; --bit)
            ++p;
    ++p;
    const int code = h[2] >> 4;
    int size = 0;
    if (code == 1)
        size = 192;
    else if (code >= 2 && code <= 5)
        size = 576 << (code - 2);
    else if (code == 6)
        size = h[p] + 1;
    else if (code == 7)
        size = (int) readUnsigned (h + p, 2, true) + 1;
    else if (code >= 8)
        size = 256 << (code - 8);
    return { minimum, size };
}

//==============================================================================
// One stretch of the input decoded on its own: the whole file, or one link of
// a chained Ogg file.
struct Link
{
    juce::int64 offset = 0, bytes = 0, frames = 0;
};

// The links of an Ogg file: streams one after another (`cat` joins files so,
// and so does a radio recording). A link begins with the page that begins its
// streams, when every stream before it has ended. Walks the page headers only.
std::vector<Link> oggLinks (ByteSource& source)
{
    std::vector<Link> links;
    const auto size = source.size();
    std::set<std::uint32_t> open;
    std::uint8_t h[27 + 255];
    juce::int64 at = 0, linkStart = 0;
    while (at + 27 <= size && source.readAt (at, h, 27) == 27 && std::memcmp (h, "OggS", 4) == 0)
    {
        const int segments = h[26];
        if (source.readAt (at + 27, h + 27, segments) != segments)
            break;
        const auto serial = (std::uint32_t) readUnsigned (h + 14, 4, false);
        if ((h[5] & 0x02) != 0)
        {
            if (open.empty() && at > linkStart)
            {
                links.push_back ({ linkStart, at - linkStart, 0 });
                linkStart = at;
            }
            open.insert (serial);
        }
        if ((h[5] & 0x04) != 0)
            open.erase (serial);

        juce::int64 body = 0;
        for (int i = 0; i < segments; ++i)
            body += h[27 + i];
        at += 27 + segments + body;
    }
    links.push_back ({ linkStart, size - linkStart, 0 });
    return links;
}

enum class DecoderKind { sndfile, mpeg };

//==============================================================================
// The reader the render uses: the links in order, each decoded when reached.
class InputReader final : public juce::AudioFormatReader
{
public:
    InputReader (std::unique_ptr<ByteSource> bytes, DecoderKind decoderKind, std::vector<Link> chain,
                 const juce::String& nameOfFormat, int rate, int channels)
        : juce::AudioFormatReader (nullptr, nameOfFormat),
          source (std::move (bytes)),
          kind (decoderKind),
          links (std::move (chain)),
          interleaved ((size_t) kChunkFrames * (size_t) channels)
    {
        sampleRate = rate;
        numChannels = (unsigned int) channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = 0;
        for (const auto& link : links)
            lengthInSamples += link.frames;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                           startSampleInFile, numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;

        if ((decoder == nullptr || startSampleInFile != position) && ! moveTo (startSampleInFile))
            return false;

        const int channels = (int) numChannels;
        while (numSamples > 0)
        {
            while (position == linkStart + links[current].frames)
                if (! openLink (current + 1))
                    return false;

            const int frames = (int) std::min<juce::int64> ({ numSamples, kChunkFrames, linkStart + links[current].frames - position });
            if (decoder->read (interleaved.data(), frames) != frames)
                return false;

            // Each position's samples are counted once, however often it is read.
            const auto fresh = std::min<juce::int64> (frames, std::max<juce::int64> (0, position + frames - countedUpTo));
            const auto* tooLarge = decoder->beyondFloat();
            for (juce::int64 i = (frames - fresh) * channels; i < (juce::int64) frames * channels; ++i)
                if (! std::isfinite (interleaved[(size_t) i]))
                    ++(tooLarge != nullptr && (*tooLarge)[(size_t) i] != 0 ? beyondFloatRange : nonFinite);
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
    juce::int64 samplesBeyondFloat() const { return beyondFloatRange; }

private:
    bool openLink (size_t index)
    {
        if (index >= links.size())
            return false;
        decoder.reset();
        slice = std::make_unique<SliceBytes> (*source, links[index].offset, links[index].bytes);
        if (kind == DecoderKind::mpeg)
        {
            juce::String why;
            decoder = MpegDecoder::open (*slice, why);
        }
        else
        {
            SF_INFO info {};
            decoder = SndfileDecoder::open (*slice, info);
        }
        linkStart = 0;
        for (size_t i = 0; i < index; ++i)
            linkStart += links[i].frames;
        current = index;
        position = linkStart;
        return decoder != nullptr;
    }

    bool moveTo (juce::int64 target)
    {
        size_t index = 0;
        juce::int64 start = 0;
        while (index + 1 < links.size() && target >= start + links[index].frames)
            start += links[index++].frames;
        if (! openLink (index))
            return false;
        if (target > start && ! decoder->seek (target - start))
            return false;
        position = target;
        return true;
    }

    const std::unique_ptr<ByteSource> source;
    const DecoderKind kind;
    const std::vector<Link> links;
    std::unique_ptr<SliceBytes> slice;
    std::unique_ptr<Decoder> decoder;
    size_t current = 0;
    juce::int64 linkStart = 0;
    std::vector<float> interleaved;
    juce::int64 position = 0;
    juce::int64 countedUpTo = 0;
    juce::int64 nonFinite = 0;
    juce::int64 beyondFloatRange = 0;
};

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

    const auto checkLayout = [&] (int channels, int rate)
    {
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
                             "a WAV file cannot hold the " + juce::String (available) + " bytes of audio behind it");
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
            case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: case SF_FORMAT_RF64: case SF_FORMAT_W64: case SF_FORMAT_AIFF:
            case SF_FORMAT_CAF: case SF_FORMAT_FLAC: case SF_FORMAT_OGG:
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
        const auto shortfall = [&] (const juce::String& declared, double holds)
        {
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
                return failIn ("the file is cut short or damaged: " + (lengthUnknown ? juce::String ("its audio")
                                                                                      : "its header declares " + secondsText ((double) info.frames, rate) + ", the audio")
                               + " cannot be decoded after " + secondsText ((double) decoded, rate) + " (" + decoder->problem() + ")");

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

    // Opened without blocking, then checked: a FIFO would wait for a writer
    // and a device may never end.
    const int descriptor = ::open (systemPath (input).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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

    // Read in chunks and appended: the buffer grows geometrically, so the
    // whole stream costs time in proportion to its length.
    std::vector<char> bytes;
    try
    {
        std::vector<char> chunk (1 << 20);
        bool judged = false;
        for (;;)
        {
            const auto got = ::read (STDIN_FILENO, chunk.data(), chunk.size());
            if (got < 0 && errno == EINTR)
                continue;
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
