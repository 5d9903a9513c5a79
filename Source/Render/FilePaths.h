#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace render
{
// The path to hand the system for `file`: its full path, or, where that is
// longer than the system takes (PATH_MAX) and the file lies under the working
// folder, its path from there (as a program given a relative name uses it).
std::string systemPath (const juce::File& file);

// Whether something is at `file` (a link to nothing counts), and whether it
// is a folder, through systemPath.
bool existsAtAll (const juce::File& file);
bool isFolder (const juce::File& file);

// Creates the folder and any missing parents, through systemPath.
juce::Result createFolder (const juce::File& folder);

// What the renderer needs to know about a path before it reads or writes:
// whether two paths lead to the same file, and whether a path names a file
// the renderer may read or replace. Paths are followed through symbolic links
// (to files and to folders) the way the system follows them.

// Whether `a` and `b` lead to the same file: the same device and inode when
// both exist (so links, hard links and "dir/../" spellings are seen through),
// the same resolved folder and name when neither does.
bool isSameFile (const juce::File& a, const juce::File& b);

// A key two paths share exactly when isSameFile finds they lead to the same
// file: for many paths, each is resolved once and the keys are compared.
juce::String fileKey (const juce::File& file);

// Whether standard input (fd 0) or standard output (fd 1) is the file at
// `path`, for "zuvozez render - OUT < OUT" and the like.
bool isStandardStreamFile (int descriptor, const juce::File& path);

// Why a link on the way to `path` is not to be followed, or nothing: a
// symbolic link in a sticky folder that others may write to (/tmp) is
// followed only where the kernel's fs.protected_symlinks would follow it:
// the link belongs to the user running or to the folder's owner. Root too:
// another user's link there may lead to any file root can write.
juce::String linkNotToFollow (const juce::File& path);

// An output path the renderer may create or replace, reached through no link
// that linkNotToFollow refuses: one that does not exist yet (a link to
// nothing is refused) or a regular file. A folder, a device, a FIFO or a
// socket fails with one line naming it as `what` ("output", "state file");
// the renderer must never replace those with a file.
juce::Result checkOutputPath (const juce::File& target, const juce::String& what);

// An input path the renderer may open: an existing regular file it can read.
// Checked without blocking (a FIFO with no writer is refused at once), with
// the system's reason when it cannot be opened.
juce::Result checkInputPath (const juce::File& input, const juce::String& what);

// The file a replacement goes to: the file a symbolic link leads to (the
// link stays a link), else `target` itself.
juce::File replacementTarget (const juce::File& target);
} // namespace render
