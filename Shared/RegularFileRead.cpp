/*
 * Reads a limited number of bytes from the start of a regular file and reports a failed open or
 * read as text in the result.
 */
#include "RegularFileRead.h"

#include "Descriptors.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx
{
RegularFileStart readRegularFileStart (const juce::File& file, size_t maxBytes)
{
    return readRegularFileStart (file.getFullPathName().toRawUTF8(), maxBytes);
}

RegularFileStart readRegularFileStart (const char* path, size_t maxBytes)
{
    RegularFileStart result;

    struct stat info = {};
    const int fd = fd::openRegularFile (path, info, result.error);
    if (fd < 0)
        return result;

    result.fileSize = (std::uint64_t) info.st_size;
    result.bytes.resize (maxBytes);
    size_t filled = 0;

    // One read may deliver less than asked for, so this repeats until the limit or the end of the
    // file, where it returns 0.
    while (filled < maxBytes)
    {
        const auto got = fd::readSome (fd, result.bytes.data() + filled, maxBytes - filled);
        if (got < 0)
        {
            result.error = std::strerror (errno);
            break;
        }
        if (got == 0)
            break;
        filled += (size_t) got;
    }

    ::close (fd);
    // Drops the unfilled tail. After a failed read, the bytes that arrived earlier stay although
    // ok is false.
    result.bytes.resize (filled);
    result.ok = result.error.isEmpty();
    return result;
}
} // namespace vx
