#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The one place the product's code talks to file descriptors: each call is
// retried when a signal interrupts it (EINTR), and a short transfer goes on
// until it is whole or fails with the system's reason in errno.
namespace vx::fd
{
// One read of up to `count` bytes: how many, 0 at the end, -1 on an error.
inline ssize_t readSome (int descriptor, void* destination, size_t count)
{
    for (;;)
    {
        const auto got = ::read (descriptor, destination, count);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

// Up to `count` bytes from `offset`, fewer only at the end of the file: how
// many (those before an error, if any came), or -1 on an error before any.
inline ssize_t readAt (int descriptor, void* destination, size_t count, off_t offset)
{
    size_t done = 0;
    while (done < count)
    {
        const auto got = ::pread (descriptor, static_cast<char*> (destination) + done, count - done, offset + (off_t) done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return done > 0 ? (ssize_t) done : -1;
        if (got == 0)
            break;
        done += (size_t) got;
    }
    return (ssize_t) done;
}

// All `count` bytes, or false with the reason in errno.
inline bool writeAll (int descriptor, const void* data, size_t count)
{
    const auto* bytes = static_cast<const char*> (data);
    while (count > 0)
    {
        const auto written = ::write (descriptor, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        bytes += written;
        count -= (size_t) written;
    }
    return true;
}

// Opens `path` for reading if it is a regular file. Without blocking, then
// checked on the open descriptor (no race with the path changing between):
// a FIFO would wait for a writer, a device such as /dev/zero never ends.
// Returns the descriptor (close-on-exec) and fills `info`, or -1 with `why`:
// the system's reason, or "it is not a regular file".
inline int openRegularFile (const char* path, struct stat& info, juce::String& why)
{
    const int descriptor = ::open (path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
    {
        why = std::strerror (errno);
        return -1;
    }

    if (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        why = "it is not a regular file";
        ::close (descriptor);
        return -1;
    }

    return descriptor;
}
} // namespace vx::fd
