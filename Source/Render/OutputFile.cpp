#include "OutputFile.h"

#include "Descriptors.h"
#include "FilePaths.h"
#include "FileSink.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render
{
namespace
{
std::atomic<bool> namedOnly { false };

bool unnamedFilesWanted()
{
    return ! namedOnly.load() && std::getenv ("VX_RENDER_NAMED_TEMPORARY") == nullptr;
}

juce::String systemReason()
{
    return std::strerror (errno);
}

// Short, so that a target name of any legal length still has a temporary
// beside it.
juce::String hiddenName()
{
    thread_local std::mt19937_64 generator { std::random_device {}() };
    return ".zuvozez-" + juce::String::toHexString ((juce::int64) generator()).paddedLeft ('0', 16);
}

// In a sticky folder (/tmp) only the owner of a file or of the folder may
// replace it. Said before the render, instead of failing at the very end.
juce::String whyNotReplaceable (const juce::File& folder, const struct stat& existing)
{
    if (::geteuid() == 0)
        return {};

    struct stat info = {};
    if (::stat (systemPath (folder).c_str(), &info) == 0 && (info.st_mode & S_ISVTX) != 0
        && existing.st_uid != ::geteuid() && info.st_uid != ::geteuid())
        return juce::String (std::strerror (EPERM)) + " (it belongs to another user, in a folder where only a file's owner may replace it)";

    return {};
}

void syncFolder (const juce::File& folder)
{
    // Makes the rename itself durable; some file systems cannot, which is no error.
    const int folderFd = ::open (systemPath (folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0)
    {
        [[maybe_unused]] const auto synced = ::fsync (folderFd);
        ::close (folderFd);
    }
}
} // namespace

void OutputFile::useNamedTemporaryFiles (bool named) noexcept
{
    namedOnly.store (named);
}

std::unique_ptr<OutputFile> OutputFile::create (const juce::File& target, const juce::String& what, juce::String& error)
{
    std::unique_ptr<OutputFile> file (new OutputFile());
    file->what = what;
    file->shownTarget = target;
    file->destination = replacementTarget (target);

    const auto folder = file->destination.getParentDirectory();
    struct stat existing = {};
    const bool replacing = ::stat (systemPath (file->destination).c_str(), &existing) == 0 && S_ISREG (existing.st_mode);

    if (replacing)
        if (const auto why = whyNotReplaceable (folder, existing); why.isNotEmpty())
        {
            error = file->failure (why).getErrorMessage();
            return nullptr;
        }

#ifdef O_TMPFILE
    if (unnamedFilesWanted())
        file->fd = ::open (systemPath (folder).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#endif

    if (file->fd < 0 && ! file->giveHiddenName())
    {
        error = file->failure (systemReason()).getErrorMessage();
        return nullptr;
    }

    if (replacing)
    {
        // The owner only where the system allows it (root may give any);
        // the permission bits always, as the new file is ours.
        [[maybe_unused]] const auto owned = ::fchown (file->fd, existing.st_uid, existing.st_gid);
        if (::fchmod (file->fd, existing.st_mode & 0777) != 0)
        {
            error = file->failure (systemReason()).getErrorMessage();
            return nullptr;
        }
    }

    return file;
}

std::unique_ptr<OutputFile> OutputFile::createScratch (juce::String& error)
{
    std::unique_ptr<OutputFile> file (new OutputFile());
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // Standard output gets the WAV only once it is complete and checked, so
    // the render is staged in the temporary folder first: its failures name it.
    const auto staged = "the temporary folder '" + folder.getFullPathName()
        + "' (where a render for standard output is staged until it is complete; TMPDIR chooses it)";
    file->what = "the render for standard output in " + staged;
    file->destination = folder.getChildFile ("scratch");

#ifdef O_TMPFILE
    if (unnamedFilesWanted())
        file->fd = ::open (systemPath (folder).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif

    if (file->fd < 0)
    {
        if (! file->giveHiddenName())
        {
            error = "cannot make a temporary file in " + staged + ": " + systemReason();
            return nullptr;
        }

        // Open and nameless from here on.
        ::unlink (systemPath (file->temporaryName).c_str());
        file->temporaryName = juce::File();
        file->removeIfInterrupted.reset();
    }

    return file;
}

OutputFile::~OutputFile()
{
    if (fd >= 0)
        ::close (fd);

    if (temporaryName != juce::File())
        ::unlink (systemPath (temporaryName).c_str());
}

juce::String OutputFile::description() const
{
    if (shownTarget == juce::File())
        return what;

    return what + " '" + shownTarget.getFullPathName() + "'";
}

juce::Result OutputFile::failure (const juce::String& why) const
{
    return juce::Result::fail ("cannot write " + description() + ": " + why);
}

// A hidden name beside the destination: creates the file when there is none
// yet, else links the unnamed one there. The name is registered for removal
// first, so an interrupt at any moment leaves nothing.
bool OutputFile::giveHiddenName()
{
    const auto folder = destination.getParentDirectory();

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto name = folder.getChildFile (hiddenName());
        const juce::String path (systemPath (name));
        removeIfInterrupted = std::make_unique<interrupt::ScopedRemoval> (name);

        bool made = false;
        if (fd < 0)
        {
            fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            made = fd >= 0;
        }
        else
        {
            const auto self = "/proc/self/fd/" + juce::String (fd);
            made = ::linkat (AT_FDCWD, self.toRawUTF8(), AT_FDCWD, path.toRawUTF8(), AT_SYMLINK_FOLLOW) == 0;
#ifdef AT_EMPTY_PATH
            if (! made && errno == ENOENT) // no /proc: the direct way (needs the right to do it)
                made = ::linkat (fd, "", AT_FDCWD, path.toRawUTF8(), AT_EMPTY_PATH) == 0;
#endif
        }

        if (made)
        {
            temporaryName = name;
            return true;
        }

        const int reason = errno;
        removeIfInterrupted.reset();
        errno = reason;
        if (reason != EEXIST)
            return false;
    }

    return false;
}

juce::Result OutputFile::write (const void* data, size_t numBytes)
{
    return vx::fd::writeAll (fd, data, numBytes) ? juce::Result::ok() : failure (systemReason());
}

std::unique_ptr<juce::InputStream> OutputFile::createInputStream() const
{
    return std::make_unique<DescriptorInputStream> (fd);
}

juce::Result OutputFile::copyTo (int destinationFd, const juce::String& destinationName) const
{
    juce::HeapBlock<char> buffer (1 << 16);
    for (off_t offset = 0;;)
    {
        const auto got = vx::fd::readAt (fd, buffer.get(), 1 << 16, offset);
        if (got < 0)
            return failure (systemReason());
        if (got == 0)
            return juce::Result::ok();

        offset += got;
        if (! vx::fd::writeAll (destinationFd, buffer.get(), (size_t) got))
            return juce::Result::fail ("cannot write " + destinationName + ": " + systemReason());
    }
}

juce::Result OutputFile::finish()
{
    if (::fsync (fd) != 0)
        return failure (systemReason());

    if (temporaryName == juce::File() && ! giveHiddenName())
        return failure (systemReason());

    const int closing = fd;
    fd = -1;
    if (::close (closing) != 0)
        return failure (systemReason());

    return juce::Result::ok();
}

juce::Result OutputFile::replaceTarget()
{
    jassert (fd < 0 && temporaryName != juce::File());

    // Whatever took the target's place since it was checked is left alone.
    if (auto still = checkOutputPath (destination, what); still.failed())
        return still;

    if (::rename (systemPath (temporaryName).c_str(), systemPath (destination).c_str()) != 0)
        return failure (systemReason());

    temporaryName = juce::File();
    removeIfInterrupted.reset();
    syncFolder (destination.getParentDirectory());
    return juce::Result::ok();
}

juce::Result replaceTargets (const std::vector<OutputFile*>& files)
{
    for (auto* file : files)
        if (auto finished = file->finish(); finished.failed())
            return finished;

    juce::StringArray replaced;
    for (auto* file : files)
    {
        if (auto result = file->replaceTarget(); result.failed())
        {
            if (replaced.isEmpty())
                return result;

            return juce::Result::fail (result.getErrorMessage() + "; the new " + replaced.joinIntoString (" and the new ")
                                       + (replaced.size() == 1 ? " was" : " were") + " written all the same");
        }

        replaced.add (file->description());
    }

    return juce::Result::ok();
}
} // namespace render
