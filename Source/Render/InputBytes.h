#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace render::input
{
// The bytes a decoder reads: a regular file, read in place, memory, a
// stretch of either, or either with a few bytes replaced.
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
    ~FileBytes() override;

    juce::int64 size() const override { return length; }

    juce::int64 readAt (juce::int64 position, void* destination, juce::int64 count) override;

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
} // namespace render::input
