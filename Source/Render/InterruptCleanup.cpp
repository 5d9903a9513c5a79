#include "InterruptCleanup.h"

#include "FilePaths.h"

#include <atomic>
#include <csignal>
#include <cstring>

#include <limits.h>
#include <unistd.h>

namespace render::interrupt
{
namespace
{
// Two files per running job (the render and the saved state) for many jobs.
constexpr int kSlots = 1024;

enum SlotState : int
{
    freeSlot,
    filling, // a path is being copied in
    armed,   // the handler removes this path
    removing // the handler took it; never reused
};

struct Slot
{
    std::atomic<int> state { freeSlot };
    char path[PATH_MAX];
};

Slot slots[kSlots];

constexpr int kHandledSignals[] { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE };
std::atomic<bool> progressLineOpen { false };

static_assert (std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
               "the signal handler may only touch lock-free atomics");

void removeFilesAndExit (int signalNumber)
{
    for (auto& slot : slots)
    {
        int expected = armed;
        if (slot.state.compare_exchange_strong (expected, removing))
            ::unlink (slot.path);
    }

    if (progressLineOpen.load())
    {
        [[maybe_unused]] const auto ignored = ::write (STDERR_FILENO, "\n", 1);
    }

    ::_exit (128 + signalNumber);
}

void handle (int signalNumber)
{
    struct sigaction previous = {};
    if (::sigaction (signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
        return;

    struct sigaction action = {};
    action.sa_handler = removeFilesAndExit;
    sigemptyset (&action.sa_mask);
    // Block the others while handling, so two cannot interleave.
    for (const auto other : kHandledSignals)
        sigaddset (&action.sa_mask, other);
    ::sigaction (signalNumber, &action, nullptr);
}
} // namespace

void installHandlers()
{
    for (const auto signalNumber : kHandledSignals)
        handle (signalNumber);

    std::signal (SIGXFSZ, SIG_IGN);
}

void setProgressLineOpen (bool open) noexcept
{
    progressLineOpen.store (open);
}

ScopedRemoval::ScopedRemoval (const juce::File& file)
{
    // As the system is given it (relative where the full path is too long).
    const juce::String path (systemPath (file));
    const auto bytes = path.getNumBytesAsUTF8();
    if (bytes >= PATH_MAX)
        return;

    for (int i = 0; i < kSlots; ++i)
    {
        int expected = freeSlot;
        if (slots[i].state.compare_exchange_strong (expected, filling))
        {
            std::memcpy (slots[i].path, path.toRawUTF8(), bytes + 1);
            slots[i].state.store (armed);
            slot = i;
            return;
        }
    }
}

ScopedRemoval::~ScopedRemoval()
{
    if (slot < 0)
        return;

    // If the handler has taken the slot the process is exiting: leave it.
    int expected = armed;
    slots[slot].state.compare_exchange_strong (expected, freeSlot);
}
} // namespace render::interrupt
