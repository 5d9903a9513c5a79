/*
 * Reads a file's bytes by absolute position through a descriptor it owns and closes.
 */
#include "InputBytes.h"

#include "Descriptors.h"

#include <unistd.h>

namespace render::input
{
FileBytes::~FileBytes() { ::close (descriptor); }

juce::int64 FileBytes::readAt (juce::int64 position, void* destination, juce::int64 count)
{
    // A negative count would become huge as size_t.
    return count <= 0 ? 0 : (juce::int64) vx::fd::readAt (descriptor, destination, (size_t) count, (off_t) position);
}
} // namespace render::input
