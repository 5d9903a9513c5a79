/*
 * Puts /dev/null on the standard descriptors that are closed and remembers which they were, since
 * afterwards a descriptor alone no longer shows it.
 */
#include "StandardStreams.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace render
{
namespace
{
bool closedAtStart[3] {};
}

void openClosedStandardStreams()
{
    for (int descriptor = 0; descriptor < 3; ++descriptor)
    {
        if (::fcntl (descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;

        // Noted before the open, so the answer holds even if that fails.
        closedAtStart[descriptor] = true;
        // The lowest free number: this one, as the lower ones are open.
        const int opened = ::open ("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor)
        {
            ::dup2 (opened, descriptor);
            ::close (opened);
        }
    }
}

bool standardStreamWasClosed (int descriptor)
{
    return descriptor >= 0 && descriptor < 3 && closedAtStart[descriptor];
}
} // namespace render
