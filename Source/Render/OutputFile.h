#pragma once

#include "InterruptCleanup.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace render
{
// A new file that takes the place of an output only once it is complete: an
// existing file is either left exactly as it was or replaced by a whole new
// one, however the run ends. Both the rendered audio and the saved state are
// written through it.
//
// On Linux the new file is created without a name (O_TMPFILE) in the
// target's folder, so a killed process or a power cut leaves nothing behind;
// it gets a short hidden name only when it is complete and synced, and is at
// once renamed over the target. Where the file system cannot create unnamed
// files, a hidden temporary file is used instead, which the interrupt
// handlers remove. A target that exists lends the new file its permission
// bits and, where the system allows, its owner, as `cp` over a file does.
class OutputFile final
{
public:
    // Starts the new file for `target`, a path checkOutputPath accepted
    // (a symbolic link is followed: the file it leads to is replaced).
    // `what` names it in messages ("output", "state file").
    static std::unique_ptr<OutputFile> create (const juce::File& target, const juce::String& what, juce::String& error);

    // A file with no name in the temporary folder, for a render that is
    // copied to standard output once it is complete.
    static std::unique_ptr<OutputFile> createScratch (juce::String& error);

    // Closes the file and removes any name the unfinished file has.
    ~OutputFile();

    // Open for reading and writing until finish().
    int descriptor() const noexcept { return fd; }

    // "output '/path/out.wav'", as messages name it.
    juce::String description() const;

    // Appends all of `data`, for small files written in one go.
    juce::Result write (const void* data, size_t numBytes);

    // Reads the file from its start (valid until finish()), to check it.
    std::unique_ptr<juce::InputStream> createInputStream() const;

    // Copies the whole file to `destination`, named `destinationName` in messages.
    juce::Result copyTo (int destination, const juce::String& destinationName) const;

    // Syncs the data to the disk, gives the file its hidden name beside the
    // target and closes it: after this only the rename is left.
    juce::Result finish();

    // Renames the finished file over the target, unless the target has
    // turned into something other than a regular file in the meantime.
    juce::Result replaceTarget();

    // Use a named temporary file even where unnamed ones work: the fallback,
    // for the tests. Also set by the environment variable
    // VX_RENDER_NAMED_TEMPORARY (for tests of the program).
    static void useNamedTemporaryFiles (bool named) noexcept;

private:
    OutputFile() = default;

    juce::Result failure (const juce::String& why) const;
    bool giveHiddenName();

    juce::String what;
    juce::File shownTarget;   // as the user named it
    juce::File destination;   // what the rename replaces (a link's target)
    juce::File temporaryName; // the hidden name, while the file has one
    std::unique_ptr<interrupt::ScopedRemoval> removeIfInterrupted;
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (OutputFile)
};

// Finishes every file, then replaces their targets in the order given:
// nothing is replaced unless every new file is complete. When a replacement
// fails after others succeeded, the message names the files replaced.
juce::Result replaceTargets (const std::vector<OutputFile*>& files);
} // namespace render
