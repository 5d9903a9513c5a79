#pragma once

#include "InputBytes.h"

#include <mpg123.h>
#include <sndfile.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace render::input
{
//==============================================================================
// libsndfile's view of a ByteSource: a seekable, read-only file.
struct VirtualFile
{
    ByteSource* source = nullptr;
    sf_count_t position = 0;
};

struct SndfileCloser
{
    void operator() (SNDFILE* file) const { sf_close (file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// libsndfile's callbacks over a VirtualFile.
extern SF_VIRTUAL_IO virtualIo;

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
} // namespace render::input
