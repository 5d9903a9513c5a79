#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace render
{
// A file output stream over an open descriptor that keeps the system's
// reason for a failed write.
// The framework's file stream reports a short write (the disk filled up, the
// file size limit was reached) as a failure without a reason; this one
// retries the rest of a short write, so the system says why it cannot go on
// ("No space left on device", "File too large").
class FileSink final : public juce::OutputStream
{
public:
    // Writes through a copy of `descriptor` (the caller keeps its own), from
    // its current position; check failedToOpen() and error(). Closing is
    // checked too: its failure becomes error().
    explicit FileSink (int descriptor);
    ~FileSink() override;

    bool failedToOpen() const noexcept { return fd < 0; }

    // The first failure's reason in the system's words, or empty. It stays
    // readable after the stream is gone (an audio writer deletes its stream
    // when it closes, and closing writes the last data).
    juce::String error() const { return *firstError; }
    std::shared_ptr<const juce::String> errorRecord() const { return firstError; }

    void flush() override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;
    bool write (const void* data, size_t numBytes) override;

private:
    bool writeOut (const char* data, size_t numBytes);
    bool writeBuffered();
    void noteFailure();

    int fd = -1;
    std::shared_ptr<juce::String> firstError = std::make_shared<juce::String>();
    juce::HeapBlock<char> buffer;
    size_t buffered = 0;
    juce::int64 position = 0; // of the next byte written, buffer included

    static constexpr size_t kBufferSize = 1 << 16;

    JUCE_DECLARE_NON_COPYABLE (FileSink)
};

// Reads an open file from its start without moving the descriptor's own
// position, to check a file that was just written. The caller keeps the
// descriptor open while the stream is in use.
class DescriptorInputStream final : public juce::InputStream
{
public:
    explicit DescriptorInputStream (int descriptor);

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    int read (void* destination, int maxBytes) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    int fd;
    juce::int64 length = 0;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (DescriptorInputStream)
};
} // namespace render
