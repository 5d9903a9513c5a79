/*
 * Answers questions about paths by asking the system directly, so that a render can be refused
 * with a clear reason before a file is opened for writing. Paths go to the system through
 * systemPath, except in linkNotToFollow, which builds its own path one component at a time.
 * identityOf is the common ground of fileKey and isSameFile, which is why the two agree. Nothing
 * is remembered between calls: an answer holds for the moment it was given, and creating or
 * replacing a file can change it. Only createFolder makes anything on disk.
 */
#include "FilePaths.h"

#include "Descriptors.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render
{
namespace
{
juce::String pathOf (const juce::File& file)
{
    return file.getFullPathName();
}

std::string sys (const juce::File& file)
{
    return systemPath (file);
}

// The path with every link and "..", as the system resolves it; nothing when
// some part of it does not exist.
std::optional<juce::String> resolvedPath (const juce::String& path)
{
    // Given a null buffer, realpath allocates the result with malloc, so it has to be released
    // with free.
    const std::unique_ptr<char, decltype (&std::free)> resolved (::realpath (systemPath (juce::File (path)).c_str(), nullptr), &std::free);
    if (resolved == nullptr)
        return std::nullopt;

    return juce::String::fromUTF8 (resolved.get());
}

// Only one half is meaningful: device and inode when `exists` is true, `path` when it is false.
struct Identity
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    juce::String path; // where it would be created, when it does not exist
};

Identity identityOf (const juce::File& file)
{
    Identity identity;
    struct stat info = {};
    // stat follows links, so a link and its target get the same identity. Any failure, not just a
    // missing file, leads to the path branch below.
    if (::stat (sys (file).c_str(), &info) == 0)
    {
        identity.exists = true;
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
        return identity;
    }

    // Not there yet: the folder it would be created in, resolved, plus its name.
    const auto folder = resolvedPath (pathOf (file.getParentDirectory()));
    // With /music a link to /data, "/music/new.wav" becomes "/data/new.wav". When the folder does
    // not resolve either, the path is compared as spelled.
    identity.path = folder ? juce::File (*folder).getChildFile (file.getFileName()).getFullPathName() : pathOf (file);
    return identity;
}

juce::String kindOf (mode_t mode)
{
    if (S_ISDIR (mode))
        return "a folder";
    if (S_ISCHR (mode))
        return "a character device";
    if (S_ISBLK (mode))
        return "a block device";
    if (S_ISFIFO (mode))
        return "a FIFO (named pipe)";
    if (S_ISSOCK (mode))
        return "a socket";
    return "not a regular file";
}
} // namespace

std::string systemPath (const juce::File& file)
{
    auto full = file.getFullPathName().toStdString();
    // PATH_MAX counts the terminating null, hence less-than. The size is in UTF-8 bytes, not
    // characters.
    if (full.size() < PATH_MAX)
        return full;

    const auto here = juce::File::getCurrentWorkingDirectory().getFullPathName().toStdString();
    if (full == here)
        return ".";
    // The '/' test keeps a sibling from passing as a child: from "/home/a", "/home/ab/x" shares
    // the prefix but is not inside. The shortened path is right only while the working folder
    // stays the same.
    if (full.size() > here.size() && full.compare (0, here.size(), here) == 0 && full[here.size()] == '/')
        return full.substr (here.size() + 1);

    return full;
}

// lstat looks at the link itself, so a link to nothing still counts as something there.
bool existsAtAll (const juce::File& file)
{
    struct stat info = {};
    return ::lstat (sys (file).c_str(), &info) == 0;
}

bool isFolder (const juce::File& file)
{
    struct stat info = {};
    return ::stat (sys (file).c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

juce::Result createFolder (const juce::File& folder)
{
    if (isFolder (folder))
        return juce::Result::ok();

    // The root folder is its own parent, which ends the recursion. Parents made before a failure
    // stay in place.
    if (folder.getParentDirectory() != folder)
        if (auto parent = createFolder (folder.getParentDirectory()); parent.failed())
            return parent;

    // EEXIST is accepted because another thread or process may create the folder between the check
    // above and this call.
    if (::mkdir (sys (folder).c_str(), 0777) != 0 && errno != EEXIST)
        return juce::Result::fail (std::strerror (errno));

    return juce::Result::ok();
}

juce::String fileKey (const juce::File& file)
{
    const auto identity = identityOf (file);
    if (identity.exists)
        return juce::String ((juce::uint64) identity.device) + ":" + juce::String ((juce::uint64) identity.inode);

    // An existing file's key starts with a digit, as in "2049:131", and this one with '/', so the
    // two kinds cannot collide. Keys must be compared before any of the files is created, since
    // creation changes a key from one kind to the other.
    return "/" + identity.path;
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    const auto first = identityOf (a);
    const auto second = identityOf (b);

    if (first.exists != second.exists)
        return false;

    if (first.exists)
        return first.device == second.device && first.inode == second.inode;

    return first.path == second.path;
}

// Compares the open descriptor with the path, so a shell redirection is seen through. If either
// cannot be examined, the answer is false.
bool isStandardStreamFile (int descriptor, const juce::File& path)
{
    struct stat stream = {}, file = {};
    return ::fstat (descriptor, &stream) == 0 && ::stat (sys (path).c_str(), &file) == 0
        && stream.st_dev == file.st_dev && stream.st_ino == file.st_ino;
}

juce::String linkNotToFollow (const juce::File& path)
{
    // Walks the path a component at a time, as the kernel does, following
    // each link it meets (at most 40, the kernel's own limit).
    std::vector<std::string> pending;
    const auto pushComponents = [&pending] (const std::string& text) {
        std::vector<std::string> parts;
        size_t start = 0;
        while (start <= text.size())
        {
            const auto end = std::min (text.find ('/', start), text.size());
            if (end > start)
                parts.push_back (text.substr (start, end - start));
            start = end + 1;
        }
        // New components go in front of those still waiting. If "link" in "/a/link/c.wav" leads to
        // "x/y", the queue becomes x, y, c.wav. Empty parts from doubled slashes were dropped
        // above.
        pending.insert (pending.begin(), parts.begin(), parts.end());
    };

    pushComponents (pathOf (path).toStdString());
    std::string current = "/";
    const auto parentOf = [] (const std::string& p) {
        const auto slash = p.find_last_of ('/');
        return slash == 0 || slash == std::string::npos ? std::string ("/") : p.substr (0, slash);
    };

    for (int links = 0; ! pending.empty();)
    {
        const auto part = pending.front();
        pending.erase (pending.begin());
        if (part == ".")
            continue;
        if (part == "..")
        {
            // Cutting the text is correct here because links in `current` have already been
            // replaced by their targets. At the root it stays at the root.
            current = parentOf (current);
            continue;
        }

        const auto next = current == "/" ? "/" + part : current + "/" + part;
        struct stat link = {};
        // A component that is missing or cannot be examined passes as an ordinary one; this walk
        // judges links only, and checkOutputPath reports the rest.
        if (::lstat (next.c_str(), &link) != 0 || ! S_ISLNK (link.st_mode))
        {
            current = next;
            continue;
        }

        struct stat folder = {};
        // For a /tmp with mode 1777 owned by uid 0 and a run as uid 1000, a link owned by 1001 is
        // refused, while one owned by 1000 or 0 is followed.
        if (::stat (current.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0
            && link.st_uid != ::geteuid() && link.st_uid != folder.st_uid)
            return "'" + juce::String::fromUTF8 (next.c_str()) + "' is a symbolic link of another user (uid " + juce::String ((int) link.st_uid)
                + ") in the shared folder '" + juce::String::fromUTF8 (current.c_str())
                + "', which the system would not follow either; remove it or name another file";

        if (++links > 40)
            return {};

        std::vector<char> target ((size_t) std::max<off_t> (link.st_size, 0) + 2, 0);
        const auto length = ::readlink (next.c_str(), target.data(), target.size() - 1);
        if (length <= 0)
        {
            current = next;
            continue;
        }

        // readlink adds no terminating null, so the returned length sets the end of the text.
        const std::string text (target.data(), (size_t) length);
        // An absolute target restarts from the root. A relative one continues from the folder
        // holding the link, which is why `current` was not moved on to `next`.
        if (! text.empty() && text[0] == '/')
            current = "/";
        pushComponents (text);
    }

    return {};
}

juce::Result checkOutputPath (const juce::File& target, const juce::String& what)
{
    const auto failure = [&] (const juce::String& why) {
        return juce::Result::fail ("cannot write " + what + " '" + pathOf (target) + "': " + why);
    };

    // Comes first because the stat calls below follow links.
    if (const auto refusal = linkNotToFollow (target); refusal.isNotEmpty())
        return failure (refusal);

    struct stat info = {};
    if (::lstat (sys (target).c_str(), &info) == 0)
    {
        // For a link, this stat overwrites `info` with the target's details, so the folder and
        // regular-file tests below judge what the link leads to.
        if (S_ISLNK (info.st_mode) && ::stat (sys (target).c_str(), &info) != 0)
            return failure ("it is a symbolic link to nothing (" + juce::String (std::strerror (errno)) + ")");

        if (S_ISDIR (info.st_mode))
            return failure ("it is a folder");

        if (! S_ISREG (info.st_mode))
            return failure ("it is " + kindOf (info.st_mode) + "; only a regular file is ever replaced"
                            + (what == "output" ? " (- writes to standard output)" : ""));

        return juce::Result::ok();
    }

    // errno still comes from the lstat above, so no other call may be put in between. ENOENT can
    // mean a missing file or a missing folder; the folder test below tells them apart.
    if (errno != ENOENT)
        return failure (std::strerror (errno));

    const auto folder = target.getParentDirectory();
    if (! isFolder (folder))
        return failure ("the folder '" + pathOf (folder) + "' does not exist");

    return juce::Result::ok();
}

juce::Result checkInputPath (const juce::File& input, const juce::String& what)
{
    const auto failure = [&] (const juce::String& why) {
        return juce::Result::fail ("cannot read " + what + " '" + pathOf (input) + "': " + why);
    };

    struct stat info = {};
    if (::stat (sys (input).c_str(), &info) != 0)
        return failure (errno == ENOENT ? juce::String ("no such file") : juce::String (std::strerror (errno)));

    if (S_ISDIR (info.st_mode))
        return failure ("it is a folder");

    if (! S_ISREG (info.st_mode))
        return failure ("it is " + kindOf (info.st_mode) + ", not a regular file (- reads standard input)");

    // Opening tells whether it can be read, in the system's words. Without
    // blocking: it may have been swapped for a FIFO since the stat.
    juce::String why;
    // The descriptor serves only as a test and is closed again, so nothing holds the file between
    // this check and a later open.
    const int fd = vx::fd::openRegularFile (sys (input).c_str(), info, why);
    if (fd < 0)
        return failure (why);

    ::close (fd);
    return juce::Result::ok();
}

juce::File replacementTarget (const juce::File& target)
{
    struct stat info = {};
    // Only a link in the last component matters here. Replacing the link's own path would put a
    // file where the link was, so the whole chain is resolved to its end.
    if (::lstat (sys (target).c_str(), &info) == 0 && S_ISLNK (info.st_mode))
        if (const auto resolved = resolvedPath (pathOf (target)))
            return juce::File (*resolved);

    // Also reached for a link that does not resolve; checkOutputPath refuses a link to nothing.
    return target;
}
} // namespace render
