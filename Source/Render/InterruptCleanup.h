#pragma once

#include <juce_core/juce_core.h>

namespace render
{
// Removes unfinished files when the program is stopped by a signal. Where
// the system cannot create unnamed files, a render writes a hidden temporary
// file beside OUT; Ctrl-C (SIGINT), SIGTERM, a closed terminal or ssh session
// (SIGHUP), SIGQUIT and a reader that went away (SIGPIPE) would otherwise
// leave it. The handler deletes every file registered at that moment and
// exits with the shell's usual status, 128 + the signal (130, 143, 129...).
// Everything the handler touches is async-signal-safe: fixed slots claimed
// with atomics, unlink, write and _exit.
namespace interrupt
{
// Installs the handlers. A signal the program was started with ignored (a
// background job of a non-interactive shell) stays ignored. Also ignores
// SIGXFSZ, so a file size limit fails the write with "File too large"
// instead of killing the process.
void installHandlers();

// Tells the handler that a progress line is open on standard error, so it
// ends that line before exiting.
void setProgressLineOpen (bool open) noexcept;

// While alive, `file` is removed if the program is interrupted.
class ScopedRemoval final
{
public:
    explicit ScopedRemoval (const juce::File& file);
    ~ScopedRemoval();

private:
    int slot = -1;

    JUCE_DECLARE_NON_COPYABLE (ScopedRemoval)
};
} // namespace interrupt
} // namespace render
