/*
 * Inspects headers and framing in raw bytes to tell what a file is and how much audio it claims,
 * without decoding any. The container is recognised from the first bytes, and that answer selects
 * the chunk walk that reads the stated length. Separate helpers measure an ID3 tag, look for an
 * MPEG length tag, report FLAC block sizes and split chained Ogg streams. Nothing is kept between
 * calls, and a short read ends a walk early.
 */
#include "InputContainers.h"

#include <cstring>
#include <set>

namespace render::input
{
Container containerOf (const std::uint8_t* b, juce::int64 size)
{
    // The length is checked first, so a buffer that ends inside the tag fails the match and is not
    // read past its end.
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
    // An MPEG frame starts with eleven set bits: FF FB passes, since FB & E0 is E0.
    if (size >= 2 && b[0] == 0xff && (b[1] & 0xe0) == 0xe0)
        return Container::mpeg;
    return Container::unknown;
}

std::uint64_t readUnsigned (const std::uint8_t* p, int bytes, bool bigEndian)
{
    std::uint64_t value = 0;
    // Builds the value from its lowest byte up, so the bytes 01 02 give 258 as big-endian and 513
    // as little-endian.
    for (int i = 0; i < bytes; ++i)
        value |= (std::uint64_t) p[bigEndian ? bytes - 1 - i : i] << (8 * i);
    return value;
}

Promise readPromise (ByteSource& source, Container container, bool bigEndianRiff)
{
    constexpr int kMaxChunks = 1 << 20;
    const auto size = source.size();
    Promise promise;
    std::uint8_t h[32];
    // Succeeds only when all n bytes lie inside the file. Each read overwrites h, so a chunk's
    // size must be taken out before the next call.
    const auto header = [&] (juce::int64 at, int n) { return at >= 0 && at + n <= size && source.readAt (at, h, n) == n; };

    if (container == Container::wav || container == Container::rf64)
    {
        juce::int64 ds64Data = -1;
        juce::int64 at = 12;
        for (int i = 0; i < kMaxChunks && header (at, 8); ++i)
        {
            const auto chunkSize = (juce::int64) readUnsigned (h + 4, 4, bigEndianRiff);
            // The data size follows the 8-byte chunk header and the 8-byte RIFF size. The cap
            // leaves room to add the value to an offset without overflow.
            if (container == Container::rf64 && std::memcmp (h, "ds64", 4) == 0 && header (at + 16, 8))
                ds64Data = (juce::int64) std::min<std::uint64_t> (readUnsigned (h, 8, false), (std::uint64_t) INT64_MAX / 2);
            else if (std::memcmp (h, "data", 4) == 0)
            {
                promise.dataOffset = at + 8;
                promise.sizeField = at + 4;
                // A 32-bit size of all ones defers to ds64, which must have come before the data
                // chunk to be known here.
                promise.dataBytes = container == Container::rf64 && chunkSize == 0xffffffff && ds64Data >= 0 ? ds64Data : chunkSize;
                // An empty data chunk with more behind it is how some stream writers leave the length open.
                promise.stated = promise.dataBytes > 0;
                break;
            }
            // Chunks are padded to an even length that the size field leaves out: a size of 5
            // advances 8 + 5 + 1 = 14 bytes.
            at += 8 + chunkSize + (chunkSize & 1);
        }
    }
    else if (container == Container::w64)
    {
        juce::int64 at = 40;
        for (int i = 0; i < kMaxChunks && header (at, 24); ++i)
        {
            const auto chunkSize = (juce::int64) std::min<std::uint64_t> (readUnsigned (h + 16, 8, false), (std::uint64_t) INT64_MAX / 2);
            // A W64 size includes its own 24-byte header. A smaller one is malformed, and 0 would
            // hold the walk on the same chunk.
            if (chunkSize < 24)
                break;
            if (std::memcmp (h, "data", 4) == 0)
            {
                promise = { true, at + 24, chunkSize - 24, -1 };
                break;
            }
            // Chunks start on multiples of 8, so a size of 30 advances 32 bytes.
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
                // The second header call moved h to the chunk's content, where the frame count
                // follows the 2-byte channel count.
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
            // A negative size would walk backwards; one beyond the file could overflow the offset.
            if (chunkSize < 0 || chunkSize > size)
                break;
            at += 12 + chunkSize;
        }
    }

    return promise;
}

//==============================================================================
juce::int64 id3TagEnd (const std::uint8_t* b, juce::int64 size)
{
    if (size < 10 || std::memcmp (b, "ID3", 3) != 0)
        return 0;
    // Each size byte carries seven bits: 00 00 02 01 is 2 * 128 + 1 = 257. The size leaves out the
    // 10-byte header and the optional 10-byte footer, so that tag ends at 267, or at 277 with a
    // footer.
    const juce::int64 body = ((juce::int64) (b[6] & 0x7f) << 21) | ((b[7] & 0x7f) << 14) | ((b[8] & 0x7f) << 7) | (b[9] & 0x7f);
    return 10 + body + ((b[5] & 0x10) != 0 ? 10 : 0);
}

bool mpegHasLengthTag (ByteSource& source, juce::int64 from)
{
    std::vector<std::uint8_t> b (4096 + 64, 0);
    const auto got = source.readAt (from, b.data(), (juce::int64) b.size());
    // The 64-byte margin keeps the tag tests, which reach 46 bytes from a frame's start at most,
    // within what was read.
    for (juce::int64 at = 0; at + 4 <= got - 64; ++at)
    {
        const auto* h = b.data() + at;
        const int version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3;
        // Reserved version, layer, bitrate and sample rate values are skipped, so a stray FF is
        // less likely to pass for a frame.
        if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0 || version == 1 || layer == 0 || (h[2] >> 4) == 15 || ((h[2] >> 2) & 3) == 3)
            continue;
        if (std::memcmp (h + 36, "VBRI", 4) == 0)
            return true;
        const bool mono = (h[3] >> 6) == 3;
        const int sideInfo = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
        // The tag stands behind the 4-byte header and the side information, 2 bytes later with a
        // CRC: at 36 or 38 for MPEG-1 stereo. Without flag bit 0 it holds no frame count and does
        // not qualify.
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

FlacBlocks flacBlocks (ByteSource& source, juce::int64 from)
{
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

    // The frame number is coded like UTF-8, and each set bit after the top one adds a byte. C2
    // means two bytes, which puts p at 6, where an explicit block size would stand.
    int p = 4;
    if (h[4] >= 0x80)
        for (int bit = 6; bit > 0 && (h[4] >> bit) & 1; --bit)
            ++p;
    ++p;
    // Codes 6 and 7 store the size minus one behind the frame number; the others are computed, so
    // 12 gives 256 << 4 = 4096. Code 0 leaves the size unknown.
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
            // Streams that play together all begin before any ends, so a second beginning page
            // finds the set filled and stays in the same link.
            if (open.empty() && at > linkStart)
            {
                links.push_back ({ linkStart, at - linkStart, 0 });
                linkStart = at;
            }
            open.insert (serial);
        }
        // Tested after the insertion, so a page that both begins and ends its stream leaves
        // nothing open.
        if ((h[5] & 0x04) != 0)
            open.erase (serial);

        juce::int64 body = 0;
        for (int i = 0; i < segments; ++i)
            body += h[27 + i];
        at += 27 + segments + body;
    }
    // The last link runs to the end of the file, including anything the walk could not follow, so
    // there is at least one link.
    links.push_back ({ linkStart, size - linkStart, 0 });
    return links;
}
} // namespace render::input
