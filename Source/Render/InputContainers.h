#pragma once

#include "InputBytes.h"

#include <cstdint>
#include <vector>

namespace render::input
{
// The containers read, told apart by their first bytes before any decoder
// sees the file: libsndfile knows many more, and each is code a crafted file
// could reach.
enum class Container
{
    unknown,
    wav,
    rf64,
    w64,
    aiff,
    caf,
    flac,
    ogg,
    mpeg
};

// The containers read, for messages and --help.
constexpr const char* kSupportedInputs = "WAV, RF64, W64, AIFF, AIFF-C, CAF, FLAC, Ogg Vorbis, Opus, MP3";

Container containerOf (const std::uint8_t* b, juce::int64 size);

// What the header of an uncompressed container promises: the size of its
// audio data (or, for AIFF, its frame count). libsndfile quietly shortens
// a promise the file cannot keep; this is read to tell a cut file from a
// whole one.
struct Promise
{
    bool stated = false;
    juce::int64 dataOffset = 0;
    juce::int64 dataBytes = 0;
    juce::int64 frames = -1;    // AIFF's COMM chunk
    juce::int64 sizeField = -1; // WAV: where the data chunk's size is written
};

std::uint64_t readUnsigned (const std::uint8_t* p, int bytes, bool bigEndian);

// Walks the chunk headers only (a bounded number of them), never their content.
Promise readPromise (ByteSource& source, Container container, bool bigEndianRiff);

// Where an ID3v2 tag at the start ends (0 when there is none).
juce::int64 id3TagEnd (const std::uint8_t* b, juce::int64 size);

// Whether the first MPEG frame carries a length tag (Xing/Info with a frame
// count, or VBRI): only then is a length stated that decoding must reach.
bool mpegHasLengthTag (ByteSource& source, juce::int64 from);

// The block size STREAMINFO states for a FLAC stream of fixed-size blocks, and
// the size of its first frame (0 where either is unknown). Such a stream numbers
// its frames, not its samples: a decoder places frame n at n times the stated
// size, so frames of another size land in the wrong place.
struct FlacBlocks
{
    int stated = 0;
    int firstFrame = 0;
};

FlacBlocks flacBlocks (ByteSource& source, juce::int64 from);

// One stretch of the input decoded on its own: the whole file, or one link of
// a chained Ogg file.
struct Link
{
    juce::int64 offset = 0, bytes = 0, frames = 0;
};

// The links of an Ogg file: streams one after another (`cat` joins files so,
// and so does a radio recording). A link begins with the page that begins its
// streams, when every stream before it has ended. Walks the page headers only.
std::vector<Link> oggLinks (ByteSource& source);
} // namespace render::input
