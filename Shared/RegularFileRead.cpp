#include "RegularFileRead.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx
{
RegularFileStart readRegularFileStart (const juce::File& file, size_t maxBytes)
{
    RegularFileStart result;

    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        result.error = std::strerror (errno);
        return result;
    }

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        result.error = "it is not a regular file";
        ::close (fd);
        return result;
    }

    result.fileSize = (std::uint64_t) info.st_size;
    result.bytes.resize (maxBytes);
    size_t filled = 0;

    while (filled < maxBytes)
    {
        const auto got = ::read (fd, result.bytes.data() + filled, maxBytes - filled);
        if (got < 0 && errno == EINTR)
            continue;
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
    result.bytes.resize (filled);
    result.ok = result.error.isEmpty();
    return result;
}
} // namespace vx
