#include "InputBytes.h"

#include <cerrno>

#include <unistd.h>

namespace render::input
{
FileBytes::~FileBytes() { ::close (descriptor); }

juce::int64 FileBytes::readAt (juce::int64 position, void* destination, juce::int64 count)
{
    juce::int64 done = 0;
    while (done < count)
    {
        const auto got = ::pread (descriptor, static_cast<char*> (destination) + done, (size_t) (count - done), (off_t) (position + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return done > 0 ? done : -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}
} // namespace render::input
