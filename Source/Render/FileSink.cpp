#include "FileSink.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace render
{
FileSink::FileSink (const juce::File& file)
    : buffer (kBufferSize)
{
    fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        noteFailure();
}

FileSink::~FileSink()
{
    if (fd >= 0)
    {
        writeBuffered();
        ::close (fd);
    }
}

void FileSink::noteFailure()
{
    if (firstError->isEmpty())
        *firstError = juce::String (std::strerror (errno));
}

bool FileSink::writeOut (const char* data, size_t numBytes)
{
    if (fd < 0 || firstError->isNotEmpty())
        return false;

    // A short write is retried: the retry fails with the reason.
    while (numBytes > 0)
    {
        const auto written = ::write (fd, data, numBytes);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            noteFailure();
            return false;
        }

        data += written;
        numBytes -= (size_t) written;
    }

    return true;
}

bool FileSink::writeBuffered()
{
    const auto size = buffered;
    buffered = 0;
    return writeOut (buffer.get(), size);
}

bool FileSink::write (const void* data, size_t numBytes)
{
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
} // namespace render
