/*
 * Buffers output to an open descriptor and reads a descriptor back by explicit offset. Small
 * writes collect in memory until the next one no longer fits; flushing, seeking and destruction
 * push them out through the same path. The first failure is kept in a shared string, and from then
 * on that path refuses further output.
 */
#include "FileSink.h"

#include "Descriptors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render
{
FileSink::FileSink (int descriptor)
    : buffer (kBufferSize)
{
    // The duplicate shares its file offset with the caller's descriptor, so writing or seeking
    // here moves that one too.
    fd = ::fcntl (descriptor, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        noteFailure();
}

FileSink::~FileSink()
{
    if (fd >= 0)
    {
        writeBuffered();
        if (::close (fd) != 0)
            noteFailure();
    }
}

void FileSink::noteFailure()
{
    // Later failures are often consequences of the first, so only the first reason is kept.
    if (firstError->isEmpty())
        *firstError = juce::String (std::strerror (errno));
}

bool FileSink::writeOut (const char* data, size_t numBytes)
{
    if (fd < 0 || firstError->isNotEmpty())
        return false;

    // A short write is retried: the retry fails with the reason.
    if (vx::fd::writeAll (fd, data, numBytes))
        return true;

    noteFailure();
    return false;
}

bool FileSink::writeBuffered()
{
    const auto size = buffered;
    // Cleared before the attempt, so bytes that failed to go out are dropped and not sent again.
    buffered = 0;
    return writeOut (buffer.get(), size);
}

bool FileSink::write (const void* data, size_t numBytes)
{
    // With 60000 bytes held, another 10000 would pass 65536, so the held ones go out first and the
    // order is kept.
    if (buffered + numBytes > kBufferSize && ! writeBuffered())
        return false;

    if (numBytes >= kBufferSize)
    {
        if (! writeOut (static_cast<const char*> (data), numBytes))
            return false;
    }
    else
    {
        std::memcpy (buffer.get() + buffered, data, numBytes);
        buffered += numBytes;
    }

    position += (juce::int64) numBytes;
    return true;
}

void FileSink::flush()
{
    writeBuffered();
}

juce::int64 FileSink::getPosition()
{
    return position;
}

bool FileSink::setPosition (juce::int64 newPosition)
{
    if (newPosition == position)
        return true;

    // Buffered bytes belong at the old offset and must be written before it moves.
    if (! writeBuffered())
        return false;

    if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
    {
        noteFailure();
        return false;
    }

    position = newPosition;
    return true;
}

//==============================================================================
DescriptorInputStream::DescriptorInputStream (int descriptor)
    : fd (descriptor)
{
    struct stat info = {};
    // If fstat fails the length stays 0 and the stream reads as empty.
    if (::fstat (fd, &info) == 0)
        length = (juce::int64) info.st_size;
}

int DescriptorInputStream::read (void* destination, int maxBytes)
{
    const auto wanted = std::min<juce::int64> (maxBytes, length - position);
    if (wanted <= 0)
        return 0;

    const auto got = vx::fd::readAt (fd, destination, (size_t) wanted, (off_t) position);
    if (got <= 0)
        return 0;

    position += got;
    return (int) got;
}

bool DescriptorInputStream::setPosition (juce::int64 newPosition)
{
    position = juce::jlimit<juce::int64> (0, length, newPosition);
    return true;
}
} // namespace render
