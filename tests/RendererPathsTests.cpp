// What the renderer may read and replace: outputs never land on an input
// however links lead there, only regular files are ever replaced, new files
// replace old ones only when complete, pipes, and the exit statuses.
#include "FilePaths.h"
#include "OfflineProcessing.h"
#include "OutputFile.h"
#include "Processor.h"
#include "RendererRuns.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>

#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using renderer_runs::runProgram;
using renderer_runs::runScript;
using renderer_runs::startProgram;
using renderer_runs::TempFolder;
using ::testing::HasSubstr;

namespace
{
// Runs the renderer as a separate program on small generated takes in temporary folders, then
// checks its exit status, its message on standard error and what is left on disk. Many tests loop
// over a table: a case builds its files, takes a snapshot, runs the program through runProgram or
// runScript and compares a second snapshot with the first, so the snapshot has to come after the
// last set-up step. Some tests call render::OutputFile and render::replaceTargets in this process
// instead, to step in between writing and replacing. Devices, mounts and files of another user
// need root, and several tests skip themselves without it.
constexpr double kRate = 22050.0;
// The same number stands as text in the setpriv commands below and in the expected "(uid 65534)"
// message, so they have to change together.
constexpr uid_t kNobody = 65534;

juce::String quoted (const juce::File& file)
{
    // Nothing can be escaped inside single quotes in a shell, so a quote in the path closes the
    // string, adds an escaped quote and opens a new string: it's becomes 'it'\''s'.
    return "'" + file.getFullPathName().replace ("'", "'\\''") + "'";
}

juce::MemoryBlock contentsOf (const juce::File& file)
{
    // The result of the load is not passed on. A missing file comes back as an empty block, so a
    // comparison with real audio fails in the test itself.
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

// Every entry under `folder` (links not followed) with its kind and, for
// regular files, its bytes: what a run must leave as it was.
std::map<juce::String, juce::String> snapshot (const juce::File& folder)
{
    // The map sorts by relative path, so two snapshots compare equal whatever order readdir
    // returns the entries in.
    std::map<juce::String, juce::String> entries;
    // The lambda calls itself for subfolders, which needs the named std::function. The prefix
    // grows by "name/" at each level, so a file in a subfolder gets a key such as "ds/a.wav".
    std::function<void (const juce::File&, const juce::String&)> visit = [&] (const juce::File& dir, const juce::String& prefix) {
        DIR* stream = ::opendir (dir.getFullPathName().toRawUTF8());
        // A folder that cannot be opened adds no entries below its own, and the walk goes on.
        if (stream == nullptr)
            return;

        while (auto* entry = ::readdir (stream))
        {
            const juce::String name (entry->d_name);
            // Following "." or ".." would make the walk recurse without end.
            if (name == "." || name == "..")
                continue;

            const auto path = dir.getChildFile (name);
            // lstat describes a link itself and not what it leads to. With stat, dslink would look
            // like a folder and ds would be walked twice.
            struct stat info = {};
            ::lstat (path.getFullPathName().toRawUTF8(), &info);
            // Only the file type goes in, for example 8000 for a regular file and 4000 for a
            // folder. Permissions, owner and times are not part of a snapshot, so a test that
            // cares about them has to check them separately.
            juce::String description = juce::String::toHexString ((int) (info.st_mode & S_IFMT));
            // Contents are read for regular files alone: opening a FIFO that has no writer would
            // block the test. The bytes are reduced to a 64-bit hash, which keeps the output short
            // when two snapshots differ.
            if (S_ISREG (info.st_mode))
                description << ":" << juce::String::toHexString (contentsOf (path).getData(), (int) contentsOf (path).getSize(), 0).hashCode64();
            if (S_ISLNK (info.st_mode))
                description << "->" << path.getLinkedTarget().getFullPathName();
            // An entry that appears, vanishes, changes type, changes bytes or points elsewhere
            // changes the map, so a temporary file left behind shows up as well.
            entries[prefix + name] = description;
            if (S_ISDIR (info.st_mode))
                visit (path, prefix + name + "/");
        }

        ::closedir (stream);
    };

    visit (folder, {});
    return entries;
}

// Binding a Unix socket creates its node in the file system. The node stays after the descriptor
// is closed, which is what leaves something at the path for the renderer to find.
bool makeSocket (const juce::File& path)
{
    const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto bytes = path.getFullPathName().toStdString();
    // The path has to fit into sun_path with its terminating zero. On Linux that array has 108
    // bytes, so a path of 107 bytes is taken and one of 108 is refused.
    if (fd < 0 || bytes.size() >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, bytes.c_str(), bytes.size() + 1);
    const bool bound = ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    ::close (fd);
    return bound;
}

// A character device like /dev/null (1, 3), inside the test's own folder:
// if the renderer ever wrote through it, nothing would happen.
bool makeNullDevice (const juce::File& path)
{
    // Making a device node needs root's privileges. Without them this returns false with errno
    // set, and the caller decides what that means.
    return ::mknod (path.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) == 0;
}

mode_t kindOf (const juce::File& path)
{
    struct stat info = {};
    // A link is reported as a link. Zero stands for "nothing there", which no real file type uses.
    return ::lstat (path.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// State bytes of a freshly constructed processor, used by the tests as the contents of a file for
// --state.
juce::MemoryBlock savedState()
{
    DoublerProcessor processor;
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

// A folder shared by the tests of one case: ds/ with two takes, a state file
// and links to them; dslink -> ds.
struct LinkedTakes
{
    TempFolder temp;

    // The checks are EXPECT and not ASSERT because a fatal assertion returns from the function,
    // which a constructor does not allow. A failed step is reported and the rest of the set-up
    // still runs.
    LinkedTakes()
    {
        EXPECT_TRUE (temp.file ("ds").createDirectory().wasOk());
        EXPECT_TRUE (offline::writeWav (temp.file ("ds/a.wav"), offline::makeSignal (2, 3000, kRate), kRate));
        EXPECT_TRUE (offline::writeWav (temp.file ("ds/b.wav"), offline::makeSignal (1, 2000, kRate), kRate));
        const auto state = savedState();
        // A state file with an audio extension, so that a render or a batch output called
        // preset.wav can land on it.
        EXPECT_TRUE (temp.file ("ds/preset.wav").replaceWithData (state.getData(), state.getSize()));
        // The call is made on the target and takes the link's path as its argument; false means
        // that something already at that path is not overwritten.
        EXPECT_TRUE (temp.file ("ds").createSymbolicLink (temp.file ("dslink"), false));
        EXPECT_TRUE (temp.file ("ds/a.wav").createSymbolicLink (temp.file ("ds/alink.wav"), false));
        // A hard link is a second name for the same file, with no link to resolve. Comparing
        // resolved paths cannot see that a.wav and hard.wav are one file.
        EXPECT_EQ (::link (temp.file ("ds/a.wav").getFullPathName().toRawUTF8(), temp.file ("ds/hard.wav").getFullPathName().toRawUTF8()), 0);
    }

    // Names relative to the folder become full paths; options stay as they are.
    juce::StringArray arguments (const juce::StringArray& relative) const
    {
        // Whatever does not start with "-" is taken for a file name, while "-" itself passes
        // unchanged. An option value that is no path, such as the 2 of --jobs 2, would be turned
        // into a path too, so the tables that use this keep to options that take files.
        juce::StringArray args { "render" };
        for (const auto& argument : relative)
            args.add (argument.startsWith ("-") ? argument : temp.file (argument).getFullPathName());
        return args;
    }
};

// Runs a test's program as the unprivileged user "nobody" (through setpriv).
const juce::String asNobody = "set -- setpriv --reuid=65534 --regid=65534 --clear-groups \"$@\"; ";

// Root with setpriv, and a build folder "nobody" may reach (not one under /root).
bool canDropToNobody()
{
    // Running the program with --version as the other user tries everything at once: that setpriv
    // exists, that it may switch user, and that the program can be reached and started from there.
    // Without root the script is not run.
    return ::geteuid() == 0 && runScript ("setpriv --reuid=65534 --regid=65534 --clear-groups \"$Z\" --version >/dev/null 2>&1") == 0;
}

// A small tmpfs of the test's own, filled to the last byte; unmounted after.
class FullDisk
{
public:
    explicit FullDisk (const juce::File& where) : folder (where)
    {
        // When either step fails, mounted stays false and errno still tells why. The caller has to
        // ask isMounted() before it uses the folder.
        if (! folder.createDirectory().wasOk()
            || ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=256k,mode=0755") != 0)
            return;

        mounted = true;
    }

    // MNT_DETACH takes the mount out of the folder tree at once, even if something still has a
    // file open on it, so the folder around it can be removed afterwards. A mount that did not
    // succeed is not undone.
    ~FullDisk()
    {
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    bool isMounted() const { return mounted; }

    // Writes `contents` to `name`, then fills what is left.
    bool fillAfterWriting (const std::map<juce::String, juce::String>& contents)
    {
        // The named files go first, while there is room for them; after the filler not even a
        // short text would fit.
        for (const auto& [name, text] : contents)
            if (! folder.getChildFile (name).replaceWithText (text))
                return false;

        const int fd = ::open (folder.getChildFile ("filler").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;

        const std::vector<char> block (4096, 'x');
        // Whole blocks fill most of the disk quickly. A short write still returns more than zero,
        // so the loop ends only when a write fails or writes nothing.
        while (::write (fd, block.data(), block.size()) > 0)
        {}
        // Single bytes then use up a remainder smaller than a block.
        for (char one = 'x'; ::write (fd, &one, 1) > 0;)
        {}
        // errno comes from the last failed write and is read before close can change it. ENOSPC
        // tells a full disk from a write that failed for another reason.
        const bool full = errno == ENOSPC;
        ::close (fd);
        return full;
    }

private:
    juce::File folder;
    // Set only after mount succeeded, and read by the destructor.
    bool mounted = false;
};
} // namespace

//==============================================================================
// The same-file check compares where paths lead, not how they are written.
TEST (RendererPaths, TwoPathsAreTheSameFileWhereverLinksLead)
{
    LinkedTakes takes;
    const auto& temp = takes.temp;

    struct Case
    {
        const char* first;
        const char* second;
        bool same;
    };

    // In the last case not even the folder exists, so nothing can be looked up on disk, and a path
    // must still count as the same as itself.
    const Case cases[] = {
        { "ds/a.wav", "dslink/a.wav", true }, // a link to the folder
        { "ds/a.wav", "ds/alink.wav", true }, // a link to the file
        { "ds/a.wav", "ds/hard.wav", true },  // a hard link
        { "ds/a.wav", "ds/b.wav", false },
        { "ds/new.wav", "dslink/new.wav", true }, // neither there yet: the folder resolved plus the name
        { "ds/new.wav", "ds/other.wav", false },
        { "ds/a.wav", "dslink/new.wav", false }, // one there, one not
        { "missing/x.wav", "missing/x.wav", true },
    };

    for (const auto& c : cases)
    {
        // Both orders are tried because the answer must not depend on which path comes first, even
        // when one file exists and the other does not.
        EXPECT_EQ (render::isSameFile (temp.file (c.first), temp.file (c.second)), c.same) << c.first << " / " << c.second;
        EXPECT_EQ (render::isSameFile (temp.file (c.second), temp.file (c.first)), c.same) << c.second << " / " << c.first;
    }
}

TEST (RendererPaths, NoOutputIsWrittenOverAnInputThroughLinks)
{
    struct Case
    {
        const char* name;
        juce::StringArray args; // relative to the case's folder
        const char* message;
        // Shell text that runs after the cd into the case's folder and before the program.
        const char* shellFirst = "";
    };

    // The input other/preset.wav does not exist, yet exit status 2 is expected and not 1: the
    // clash of names has to be found before inputs are opened. In the last case the shell opens
    // ds/a.wav as its standard input and the program inherits it, so there is no input path to
    // compare, just an open descriptor.
    const Case cases[] = {
        { "OUT through a linked folder", { "ds/a.wav", "dslink/a.wav" }, "is the input file" },
        { "OUT is a link to IN", { "ds/a.wav", "ds/alink.wav" }, "is the input file" },
        { "OUT is a hard link to IN", { "ds/a.wav", "ds/hard.wav" }, "is the input file" },
        { "OUT is the --state file", { "ds/a.wav", "dslink/preset.wav", "--state", "ds/preset.wav" }, "is the state file --state reads" },
        { "--save-state is IN through a link", { "ds/a.wav", "x.wav", "--save-state", "dslink/a.wav" }, "other than IN and OUT" },
        { "--save-state is OUT, neither there yet", { "ds/a.wav", "ds/new.wav", "--save-state", "dslink/new.wav" }, "other than IN and OUT" },
        { "a batch into a link to its inputs' folder", { "ds/a.wav", "ds/b.wav", "--out-dir", "dslink" }, "is the input file" },
        { "a batch output is the --state file", { "other/preset.wav", "--out-dir", "dslink", "--state", "ds/preset.wav" }, "is the state file --state reads" },
        { "IN on standard input is OUT", { "-", "ds/a.wav" }, "is the input file", "exec <ds/a.wav; " },
    };

    for (const auto& c : cases)
    {
        // Every case gets a folder of its own, so an input damaged by one failing case cannot
        // mislead the next.
        LinkedTakes takes;
        const auto before = snapshot (takes.temp.file ({}));
        const auto run = runProgram (takes.arguments (c.args), "cd " + quoted (takes.temp.file ({})) + " && " + c.shellFirst);

        EXPECT_EQ (run.exitCode, 2) << c.name << ": " << run.standardError;
        EXPECT_THAT (run.standardError.toStdString(), HasSubstr (c.message)) << c.name;
        // With the final newline trimmed, no newline may be left: the refusal has to be a single
        // line.
        EXPECT_EQ (run.standardError.trimEnd().indexOfChar ('\n'), -1) << c.name << ": " << run.standardError;
        EXPECT_EQ (snapshot (takes.temp.file ({})), before) << c.name;
    }
}

// The state file a run loads may be the one it saves: it is read first and
// replaced whole.
TEST (RendererPaths, SavingOverTheLoadedStateFileUpdatesIt)
{
    TempFolder temp;
    ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), offline::makeSignal (2, 2000, kRate), kRate));
    const auto state = savedState();
    ASSERT_TRUE (temp.file ("preset.state").replaceWithData (state.getData(), state.getSize()));

    // The loaded state is changed by --set before it is saved, so finding 77 in the file
    // afterwards shows that it was rewritten after it had been read.
    const auto run = runProgram ({ "render", temp.file ("in.wav").getFullPathName(), temp.file ("out.wav").getFullPathName(), "--quiet",
                                   "--state", temp.file ("preset.state").getFullPathName(), "--set", "detune=77",
                                   "--save-state", temp.file ("preset.state").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.standardError;

    // The saved bytes are read back through a new processor, which checks that the file can be
    // loaded and not just that it changed.
    DoublerProcessor reloaded;
    const auto saved = contentsOf (temp.file ("preset.state"));
    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    // Without this flag the test would pass when no parameter has the ID "detune", since the loop
    // would then compare nothing.
    bool found = false;
    for (auto* param : reloaded.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->paramID == "detune")
        {
            found = true;
            // getValue gives the normalised value from 0 to 1, while --set takes the parameter's
            // own units, so it is converted before it is compared with 77.
            EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getValue()), 77.0f);
        }
    EXPECT_TRUE (found);
    EXPECT_EQ (temp.fileNames(), (juce::StringArray { "in.wav", "out.wav", "preset.state" }));
}

//==============================================================================
// Only a regular file is ever replaced: a device, FIFO or socket at an output
// path is refused before anything is written, even as root.
TEST (RendererPaths, AnOutputThatIsNotARegularFileIsRefusedAndLeftAsItWas)
{
    struct Case
    {
        const char* name;
        // Picks the branch below that creates the node, and appears in the failure message.
        const char* kind; // what to make at "node.wav"
        juce::StringArray args;
        const char* message;
    };

    // A link to a device is reported as a device, so the check has to follow the link, whereas a
    // link to nothing is named as the link it is. In the last case the input in/node.wav and the
    // output folder "." give the output node.wav, where the FIFO is.
    const Case cases[] = {
        { "OUT is a FIFO", "fifo", { "in.wav", "node.wav" }, "it is a FIFO (named pipe); only a regular file is ever replaced" },
        { "OUT is a device", "device", { "in.wav", "node.wav" }, "it is a character device; only a regular file is ever replaced" },
        { "OUT is a socket", "socket", { "in.wav", "node.wav" }, "it is a socket" },
        { "OUT is a link to a device", "link to device", { "in.wav", "node.wav" }, "it is a character device" },
        { "OUT is a link to nothing", "link to nothing", { "in.wav", "node.wav" }, "a symbolic link to nothing" },
        { "--save-state is a device", "device", { "in.wav", "out.wav", "--save-state", "node.wav" }, "cannot write state file" },
        { "--save-state is a FIFO", "fifo", { "in.wav", "out.wav", "--save-state", "node.wav" }, "it is a FIFO" },
        { "a batch output is a FIFO", "fifo", { "in/node.wav", "--out-dir", "." }, "it is a FIFO" },
    };

    for (const auto& c : cases)
    {
        TempFolder temp;
        ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), offline::makeSignal (2, 2000, kRate), kRate));
        ASSERT_TRUE (temp.file ("in").createDirectory().wasOk());
        ASSERT_TRUE (offline::writeWav (temp.file ("in/node.wav"), offline::makeSignal (2, 2000, kRate), kRate));

        const auto node = temp.file ("node.wav");
        const juce::String kind (c.kind);
        // Stays false for a kind that no branch knows, so a misspelt table entry is reported and
        // does not run without its node.
        bool made = false;
        if (kind == "fifo")
            made = ::mkfifo (node.getFullPathName().toRawUTF8(), 0644) == 0;
        else if (kind == "device")
            made = makeNullDevice (node);
        else if (kind == "socket")
            made = makeSocket (node);
        else if (kind == "link to device")
            made = makeNullDevice (temp.file ("device")) && temp.file ("device").createSymbolicLink (node, false);
        else if (kind == "link to nothing")
            made = temp.file ("nothing.wav").createSymbolicLink (node, false);

        if (! made)
        {
            // A node that cannot be made counts as a failure and not as a skip. The loop goes on,
            // so the other cases still run.
            ADD_FAILURE() << c.name << ": cannot make the " << c.kind << " (" << std::strerror (errno) << ")";
            continue;
        }

        const auto kindBefore = kindOf (node);
        const auto before = snapshot (temp.file ({}));
        juce::StringArray args { "render" };
        // Here "." is turned into the full path of the case's folder as well.
        for (const auto& argument : c.args)
            args.add (argument.startsWith ("-") ? argument : temp.file (argument).getFullPathName());

        const auto run = runProgram (args);
        EXPECT_EQ (run.exitCode, 2) << c.name << ": " << run.standardError;
        EXPECT_THAT (run.standardError.toStdString(), HasSubstr (c.message)) << c.name;
        EXPECT_EQ (run.standardError.trimEnd().indexOfChar ('\n'), -1) << c.name << ": " << run.standardError;
        // The node is looked at without following it, so a link that had been replaced by a
        // regular file would show here.
        EXPECT_EQ (kindOf (node), kindBefore) << c.name;
        // In the --save-state cases OUT itself is a good path. The unchanged snapshot shows that
        // out.wav was not written before the state file was refused.
        EXPECT_EQ (snapshot (temp.file ({})), before) << c.name;
    }
}

// An input that is not a regular file is refused at once: a FIFO with no
// writer would block the renderer for good, a device never ends.
TEST (RendererPaths, AnInputThatIsNotARegularFileIsRefusedAtOnce)
{
    TempFolder temp;
    ASSERT_TRUE (offline::writeWav (temp.file ("a.wav"), offline::makeSignal (2, 2000, kRate), kRate));
    ASSERT_EQ (::mkfifo (temp.file ("fifo.wav").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_TRUE (makeNullDevice (temp.file ("device.wav")));
    ASSERT_TRUE (makeSocket (temp.file ("socket.wav")));

    struct Case
    {
        const char* input;
        const char* message;
    };

    const Case cases[] = {
        { "fifo.wav", "it is a FIFO (named pipe), not a regular file (- reads standard input)" },
        { "device.wav", "it is a character device, not a regular file (- reads standard input)" },
        { "socket.wav", "it is a socket, not a regular file (- reads standard input)" },
    };

    for (const auto& c : cases)
    {
        // If the renderer opened the FIFO in the usual blocking way, this call would not return,
        // so such a mistake shows up as a test that hangs.
        const auto run = runProgram ({ "render", temp.file (c.input).getFullPathName(), temp.file ("out.wav").getFullPathName() });
        EXPECT_EQ (run.exitCode, 1) << c.input;
        // The whole text is compared, so a second line on standard error would fail the test too.
        EXPECT_EQ (run.standardError.trimEnd(), "zuvozez: cannot read input '" + temp.file (c.input).getFullPathName() + "': " + c.message);
        EXPECT_FALSE (temp.file ("out.wav").exists()) << c.input;
    }

    // In a batch the others are rendered.
    const auto batch = runProgram ({ "render", temp.file ("a.wav").getFullPathName(), temp.file ("fifo.wav").getFullPathName(),
                                     "--out-dir", temp.file ("done").getFullPathName(), "--quiet" });
    // One failed input is enough for status 1, although the other file was rendered.
    EXPECT_EQ (batch.exitCode, 1);
    EXPECT_THAT (batch.standardError.toStdString(), HasSubstr ("fifo.wav': it is a FIFO"));
    EXPECT_TRUE (temp.file ("done/a.wav").existsAsFile());
    EXPECT_FALSE (temp.file ("done/fifo.wav").exists());
}

//==============================================================================
// The new file replaces the old only when complete.
TEST (RendererOutputFile, ReplacesTheTargetOnlyWhenCompleteAndLeavesNoOtherFile)
{
    // The same steps run with the unnamed temporary file (false) and with the named fallback
    // (true), since both must look the same from outside once they are done.
    for (const bool named : { false, true })
    {
        render::OutputFile::useNamedTemporaryFiles (named);
        TempFolder temp;
        ASSERT_TRUE (temp.file ("out.wav").replaceWithText ("old"));

        // Given up before the end: the old file stays, nothing else is left.
        {
            juce::String error;
            // The file goes out of scope without replaceTargets being called, which is how a
            // render is given up.
            auto file = render::OutputFile::create (temp.file ("out.wav"), "output", error);
            ASSERT_NE (file, nullptr) << error;
            ASSERT_TRUE (file->write ("new!", 4).wasOk());
            // During writing the fallback has a second name in the folder beside out.wav, so 2 are
            // counted; an unnamed file adds none, so 1.
            EXPECT_EQ (temp.fileNames().size(), named ? 2 : 1) << named;
        }
        EXPECT_EQ (temp.file ("out.wav").loadFileAsString(), "old") << named;
        EXPECT_EQ (temp.fileNames(), (juce::StringArray { "out.wav" })) << named;

        // Finished and moved into place.
        juce::String error;
        auto file = render::OutputFile::create (temp.file ("out.wav"), "output", error);
        ASSERT_NE (file, nullptr) << error;
        ASSERT_TRUE (file->write ("new!", 4).wasOk());
        // replaceTargets gets plain pointers. The unique_ptr still owns the file, which has to
        // live until the call returns.
        const auto replaced = render::replaceTargets ({ file.get() });
        EXPECT_TRUE (replaced.wasOk()) << replaced.getErrorMessage();
        EXPECT_EQ (temp.file ("out.wav").loadFileAsString(), "new!") << named;
        EXPECT_EQ (temp.fileNames(), (juce::StringArray { "out.wav" })) << named;
    }

    // The switch applies to the whole process, so it is set back for the tests that run after this
    // one.
    render::OutputFile::useNamedTemporaryFiles (false);
}

TEST (RendererOutputFile, NothingIsReplacedUnlessAllAreCompleteAndAPartialReplacementIsNamed)
{
    TempFolder temp;
    ASSERT_TRUE (temp.file ("out.wav").replaceWithText ("old audio"));
    ASSERT_TRUE (temp.file ("used.state").replaceWithText ("old state"));

    // The files are handed back through references because the ASSERT macros need a function that
    // returns void. After this call both files are fully written but neither has replaced its
    // target.
    const auto prepare = [&] (std::unique_ptr<render::OutputFile>& audio, std::unique_ptr<render::OutputFile>& state) {
        juce::String error;
        audio = render::OutputFile::create (temp.file ("out.wav"), "output", error);
        state = render::OutputFile::create (temp.file ("used.state"), "state file", error);
        ASSERT_NE (audio, nullptr) << error;
        ASSERT_NE (state, nullptr) << error;
        ASSERT_TRUE (audio->write ("new audio", 9).wasOk());
        ASSERT_TRUE (state->write ("new state", 9).wasOk());
    };

    // The first target turned into a FIFO meanwhile: nothing is replaced.
    {
        std::unique_ptr<render::OutputFile> audio, state;
        prepare (audio, state);
        // The old audio is moved aside and not deleted, so it can be put back for the second half.
        ASSERT_TRUE (temp.file ("out.wav").moveFileTo (temp.file ("kept.wav")));
        // The target changes after create accepted it, so its kind has to be checked again at the
        // moment of replacing.
        ASSERT_EQ (::mkfifo (temp.file ("out.wav").getFullPathName().toRawUTF8(), 0644), 0);

        const auto result = render::replaceTargets ({ audio.get(), state.get() });
        // clang-format off
        EXPECT_EQ (result.getErrorMessage(), "cannot write output '" + temp.file ("out.wav").getFullPathName()
                                                 + "': it is a FIFO (named pipe); only a regular file is ever replaced (- writes to standard output)");
        // clang-format on
        EXPECT_EQ (kindOf (temp.file ("out.wav")), (mode_t) S_IFIFO);
        // The state file could have been replaced without trouble. It stays old because the two
        // belong together and the first one failed.
        EXPECT_EQ (temp.file ("used.state").loadFileAsString(), "old state");
    }
    ASSERT_TRUE (temp.file ("out.wav").deleteFile());
    ASSERT_TRUE (temp.file ("kept.wav").moveFileTo (temp.file ("out.wav")));
    // The two OutputFiles of the block above are gone by now, and giving them up left no extra
    // names.
    EXPECT_EQ (temp.fileNames(), (juce::StringArray { "out.wav", "used.state" }));

    // The second turned into a folder: the message says the first was replaced.
    std::unique_ptr<render::OutputFile> audio, state;
    prepare (audio, state);
    ASSERT_TRUE (temp.file ("used.state").deleteFile());
    // A file cannot be renamed over a folder, so the second replacement has to fail.
    ASSERT_TRUE (temp.file ("used.state").createDirectory().wasOk());

    // out.wav comes first in the list and may already be in place when the state file fails. That
    // cannot be taken back, so the message has to say it.
    const auto result = render::replaceTargets ({ audio.get(), state.get() });
    // clang-format off
    EXPECT_EQ (result.getErrorMessage(), "cannot write state file '" + temp.file ("used.state").getFullPathName() + "': it is a folder; the new output '"
                                             + temp.file ("out.wav").getFullPathName() + "' was written all the same");
    // clang-format on
    EXPECT_EQ (temp.file ("out.wav").loadFileAsString(), "new audio");
    // Both files are released before the names are counted, so that whatever they still hold is
    // cleaned up first.
    audio.reset();
    state.reset();
    EXPECT_EQ (temp.fileNames(), (juce::StringArray { "out.wav", "used.state" }));
}

// A replaced file keeps its permission bits and its owner, as `cp` over it does.
TEST (RendererOutputFile, AReplacedFileKeepsItsPermissionsAndOwner)
{
    struct Case
    {
        // Each run writes both out.wav and used.state. This names the one that exists beforehand
        // and whose mode and owner are compared.
        const char* target;
        mode_t mode;
        bool ownedByNobody;
    };

    // Mode 0444 lets nobody write to the file, yet it is replaced: putting a new file in its place
    // needs write permission on the folder, not on the file.
    const Case cases[] = {
        { "out.wav", 0600, false },
        { "out.wav", 0444, false },
        { "out.wav", 0640, true },
        { "used.state", 0600, false },
        { "used.state", 0664, true },
    };

    for (const auto& c : cases)
    {
        TempFolder temp;
        ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), offline::makeSignal (1, 1000, kRate), kRate));
        const auto target = temp.file (c.target);
        ASSERT_TRUE (target.replaceWithText ("old"));
        ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), c.mode), 0);
        // Only root may give a file away. Without root the case still runs and checks the mode,
        // with the file left to the current user.
        if (c.ownedByNobody && ::geteuid() == 0)
        {
            ASSERT_EQ (::chown (target.getFullPathName().toRawUTF8(), kNobody, kNobody), 0);
        }

        // The owner is taken from the file as it really is, so the comparison below holds whether
        // or not chown was run.
        struct stat before = {};
        ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &before), 0);

        const auto run = runProgram ({ "render", temp.file ("in.wav").getFullPathName(), temp.file ("out.wav").getFullPathName(),
                                       "--save-state", temp.file ("used.state").getFullPathName(), "--quiet" });
        ASSERT_EQ (run.exitCode, 0) << c.target << ": " << run.standardError;
        // The contents must have changed; otherwise a run that never touched the file would pass
        // the checks on mode and owner.
        EXPECT_NE (target.loadFileAsString(), "old") << c.target;

        struct stat after = {};
        ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &after), 0);
        // The mask drops the file type and keeps the nine permission bits with the set-user,
        // set-group and sticky bits.
        EXPECT_EQ (after.st_mode & 07777, c.mode) << c.target;
        EXPECT_EQ (after.st_uid, before.st_uid) << c.target;
        EXPECT_EQ (after.st_gid, before.st_gid) << c.target;
    }

    // A new file gets the usual permissions.
    TempFolder temp;
    ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), offline::makeSignal (1, 1000, kRate), kRate));
    ASSERT_EQ (runProgram ({ "render", temp.file ("in.wav").getFullPathName(), temp.file ("new.wav").getFullPathName() }).exitCode, 0);
    // umask can only be read by setting it, so it is set to 0 and put back at once.
    const auto mask = ::umask (0);
    ::umask (mask);
    struct stat created = {};
    ASSERT_EQ (::stat (temp.file ("new.wav").getFullPathName().toRawUTF8(), &created), 0);
    // With a umask of 022, for example, 0666 & ~022 gives 0644.
    EXPECT_EQ (created.st_mode & 07777, 0666 & ~mask);
}

// A full disk: every write is checked; the old files stay whole, and with
// OUT and --save-state both given neither is replaced unless both are complete.
TEST (RendererOutputFile, AFullDiskLeavesTheOldFilesWhole)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";

    struct Case
    {
        const char* name;
        const char* output; // "full/..." is on the full disk
        const char* state;
    };

    // In the second case OUT lies on a disk with room and could be completed. It still has to hold
    // "old render" afterwards, because the state file given with it fails.
    const Case cases[] = {
        { "OUT on the full disk", "full/out.wav", nullptr },
        { "--save-state on the full disk", "out.wav", "full/used.state" },
        { "both on the full disk", "full/out.wav", "full/used.state" },
    };

    for (const auto& c : cases)
    {
        TempFolder temp;
        ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), offline::makeSignal (2, 20000, kRate), kRate));
        ASSERT_TRUE (temp.file ("out.wav").replaceWithText ("old render"));

        // Declared after temp and therefore destroyed before it, so the disk is unmounted before
        // the folder around it goes.
        FullDisk disk (temp.file ("full"));
        if (! disk.isMounted())
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror (errno);
        // The old files are written before the disk is filled, so there is something on it to be
        // kept whole.
        ASSERT_TRUE (disk.fillAfterWriting ({ { "out.wav", "old render" }, { "used.state", "old state" } }));
        // The mounted disk is walked as the subfolder "full", so its files and the filler are
        // compared too.
        const auto before = snapshot (temp.file ({}));

        juce::StringArray args { "render", temp.file ("in.wav").getFullPathName(), temp.file (c.output).getFullPathName() };
        if (c.state != nullptr)
            args.addArray ({ "--save-state", temp.file (c.state).getFullPathName() });

        const auto run = runProgram (args);
        EXPECT_EQ (run.exitCode, 1) << c.name;
        EXPECT_THAT (run.standardError.toStdString(), HasSubstr ("No space left on device")) << c.name;
        EXPECT_EQ (snapshot (temp.file ({})), before) << c.name;
    }
}

// In a shared sticky folder (like /tmp) a state file of another user's cannot
// be replaced: said before anything is replaced, OUT included.
TEST (RendererOutputFile, AStateFileThatCannotBeReplacedLeavesOutAlone)
{
    if (! canDropToNobody())
        GTEST_SKIP() << "needs root and setpriv to run the renderer as another user";

    TempFolder temp;
    ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), offline::makeSignal (2, 2000, kRate), kRate));
    // The other user has to be able to enter the folder and read in.wav, but gets no right to
    // write here.
    ASSERT_EQ (::chmod (temp.file ({}).getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_EQ (::chmod (temp.file ("in.wav").getFullPathName().toRawUTF8(), 0644), 0);

    const auto shared = temp.file ("shared");
    ASSERT_TRUE (shared.createDirectory().wasOk());
    // The sticky bit with write permission for everyone: each user may add files, but an entry can
    // be replaced or removed only by its owner, the folder's owner or root.
    ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 01777), 0);
    ASSERT_TRUE (shared.getChildFile ("used.state").replaceWithText ("root's state"));
    ASSERT_TRUE (shared.getChildFile ("out.wav").replaceWithText ("old render"));
    // out.wav belongs to the user who runs the renderer and could be replaced. If it is still old
    // at the end, that is because the trouble with used.state was found first.
    ASSERT_EQ (::chown (shared.getChildFile ("out.wav").getFullPathName().toRawUTF8(), kNobody, kNobody), 0);
    const auto before = snapshot (temp.file ({}));

    const auto run = runProgram ({ "render", temp.file ("in.wav").getFullPathName(), shared.getChildFile ("out.wav").getFullPathName(),
                                   "--save-state", shared.getChildFile ("used.state").getFullPathName() },
                                 asNobody);
    EXPECT_EQ (run.exitCode, 1) << run.standardError;
    EXPECT_THAT (run.standardError.toStdString(),
                 HasSubstr ("cannot write state file '" + shared.getChildFile ("used.state").getFullPathName().toStdString() + "': Operation not permitted"));
    EXPECT_EQ (snapshot (temp.file ({})), before);
}

// Relative names in a folder whose full path is longer than the system takes
// (PATH_MAX, 4096 bytes) work as they do for other programs (sox makes the
// input there): one render, a batch, a state file saved, OUT -.
TEST (RendererOutputFile, RelativeNamesWorkUnderAFolderDeeperThanPathMax)
{
    TempFolder temp;
    ASSERT_TRUE (temp.file ("deep").createDirectory().wasOk());
    // printf prints one "d" per argument and none of the argument, so the name has 250 letters.
    // Eighteen levels of 251 bytes with the slash make 4518, more than 4096. No single path can
    // reach that deep, so the folders are made and entered one at a time. Each step has its own
    // exit status: 10 to 12 mean that the set-up failed, 1 to 8 that the renderer did.
    const auto script = "cd " + quoted (temp.file ("deep")) + " && name=$(printf 'd%.0s' $(seq 250)) && "
                                                              "for i in $(seq 18); do mkdir \"$name\" && cd -P \"$name\" || exit 10; done && "
                                                              "[ $(pwd | wc -c) -gt 4096 ] || exit 11; "
                                                              "sox -n -b 16 -c 2 -r 48000 in.wav synth 0.2 sine 440 2>/dev/null || exit 12; "
                                                              "\"$Z\" render in.wav out.wav --save-state used.state 2>err1.txt || exit 1; "
                                                              "[ -s out.wav ] && [ -s used.state ] || exit 2; "
                                                              "\"$Z\" render in.wav again.wav --state used.state 2>err4.txt || exit 7; "
                                                              "cmp -s again.wav out.wav || exit 8; "
                                                              "\"$Z\" render in.wav --out-dir done --format flac 2>err2.txt || exit 3; "
                                                              "[ -s done/in.flac ] || exit 4; "
                                                              "\"$Z\" render in.wav - 2>err3.txt >piped.wav || exit 5; "
                                                              "cmp -s piped.wav out.wav || exit 6; "
                                                              "exit 0";
    // The parentheses run the script in a subshell, so its exit and its cd do not affect the
    // clean-up. The status is saved before rm overwrites it. The shell removes the folders because
    // their full paths are too long to be deleted by name.
    const int status = runScript ("(" + script + "); status=$?; rm -rf " + quoted (temp.file ("deep")) + "; exit $status");
    EXPECT_EQ (status, 0) << "the step that failed: see the script";
}

// A symbolic link in a shared sticky folder (the /tmp attack) is followed
// only where the kernel's fs.protected_symlinks would follow it: a link of
// the user running, or of the folder's owner. Root included: another user's
// link would lead root to replace any file. Refused as the command line's
// fault (exit 2), nothing written.
TEST (RendererOutputFile, AnotherUsersLinkInASharedFolderIsNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the links belong to another user";

    TempFolder temp;
    ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), offline::makeSignal (2, 2000, kRate), kRate));

    // Root's own files, which the links lead to.
    const auto secret = temp.file ("private/secret.wav");
    // The renderer runs as root in this test, so these permissions would not stop it. Only its
    // refusal to follow a link keeps the file as it was.
    ASSERT_TRUE (temp.file ("private").createDirectory().wasOk());
    ASSERT_TRUE (secret.replaceWithText ("root only"));
    ASSERT_EQ (::chmod (temp.file ("private").getFullPathName().toRawUTF8(), 0700), 0);
    ASSERT_EQ (::chmod (secret.getFullPathName().toRawUTF8(), 0600), 0);

    // Shared folders: like /tmp (root's, sticky, everyone writes), one of
    // nobody's, and a sticky one only root writes to.
    const auto makeFolder = [] (const juce::File& folder, mode_t mode, uid_t owner) {
        // The mode is set by chmod after the folder exists, because the mode a folder is created
        // with is cut down by the umask.
        return folder.createDirectory().wasOk() && ::chown (folder.getFullPathName().toRawUTF8(), owner, owner) == 0
            && ::chmod (folder.getFullPathName().toRawUTF8(), mode) == 0;
    };
    ASSERT_TRUE (makeFolder (temp.file ("tmp"), 01777, 0));
    ASSERT_TRUE (makeFolder (temp.file ("nobodys"), 01777, kNobody));
    ASSERT_TRUE (makeFolder (temp.file ("closed"), 01755, 0));

    const auto link = [] (const juce::File& to, const juce::File& at, uid_t owner) {
        // lchown changes the owner of the link itself. chown would follow the link and give the
        // secret file away.
        return ::symlink (to.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()) == 0
            && ::lchown (at.getFullPathName().toRawUTF8(), owner, owner) == 0;
    };
    ASSERT_TRUE (link (secret, temp.file ("tmp/out.wav"), kNobody));
    ASSERT_TRUE (link (secret, temp.file ("tmp/used.state"), kNobody));
    ASSERT_TRUE (link (temp.file ("private"), temp.file ("tmp/folder"), kNobody));
    ASSERT_TRUE (link (secret, temp.file ("tmp/mine.wav"), 0));
    // The link's owner and the folder's owner are the same here, which is the second case in which
    // a link may be followed.
    ASSERT_TRUE (link (secret, temp.file ("nobodys/out.wav"), kNobody));
    // The folder is sticky but others cannot write to it, so the rule for shared folders does not
    // apply although the link belongs to another user.
    ASSERT_TRUE (link (secret, temp.file ("closed/out.wav"), kNobody));
    // A link of root's own that leads through another user's link.
    ASSERT_TRUE (link (temp.file ("tmp/out.wav"), temp.file ("private/chain.wav"), 0));

    const auto in = temp.file ("in.wav").getFullPathName();
    struct Case
    {
        const char* name;
        juce::StringArray args;
        // Relative to the test's folder. It decides which half of the checks below is used.
        const char* refusedLink; // the link named in the refusal, or nothing: followed
    };

    // For chain.wav the refusal has to name tmp/out.wav, the second link on the way, so each link
    // that is passed through needs checking and not just the first. Two cases go through
    // tmp/folder, where the link is a folder in the middle of the path or the output folder
    // itself.
    const Case cases[] = {
        { "OUT is another user's link", { in, temp.file ("tmp/out.wav").getFullPathName() }, "tmp/out.wav" },
        { "--save-state is another user's link", { in, temp.file ("private/o.wav").getFullPathName(), "--save-state", temp.file ("tmp/used.state").getFullPathName() }, "tmp/used.state" },
        { "OUT is in a folder reached by another user's link", { in, temp.file ("tmp/folder/secret.wav").getFullPathName() }, "tmp/folder" },
        { "--out-dir is another user's link", { in, "--out-dir", temp.file ("tmp/folder").getFullPathName() }, "tmp/folder" },
        { "OUT is root's link leading through another user's", { in, temp.file ("private/chain.wav").getFullPathName() }, "tmp/out.wav" },
        { "OUT is root's own link", { in, temp.file ("tmp/mine.wav").getFullPathName() }, nullptr },
        { "OUT is the link of the shared folder's owner", { in, temp.file ("nobodys/out.wav").getFullPathName() }, nullptr },
        { "OUT is another user's link in a folder only root writes to", { in, temp.file ("closed/out.wav").getFullPathName() }, nullptr },
    };

    for (const auto& c : cases)
    {
        // The last three cases do replace the secret file, so it is written anew before each one.
        ASSERT_TRUE (secret.replaceWithText ("root only"));
        // deleteFile also succeeds when there is no such file, so this holds in the first round
        // too.
        ASSERT_TRUE (temp.file ("private/o.wav").deleteFile());
        juce::StringArray args { "render" };
        args.addArray (c.args);
        const auto run = runProgram (args);

        if (c.refusedLink != nullptr)
        {
            EXPECT_EQ (run.exitCode, 2) << c.name << ": " << run.standardError;
            EXPECT_THAT (run.standardError.toStdString(),
                         HasSubstr ("'" + temp.file (c.refusedLink).getFullPathName().toStdString() + "' is a symbolic link of another user (uid 65534) in the shared folder"))
                << c.name;
            EXPECT_EQ (secret.loadFileAsString(), "root only") << c.name;
            // o.wav is OUT in the --save-state case. Its own path is fine, but it must not be
            // written when the state file's link is refused.
            EXPECT_FALSE (temp.file ("private/o.wav").exists()) << c.name;
        }
        else
        {
            EXPECT_EQ (run.exitCode, 0) << c.name << ": " << run.standardError;
            // The link led to the secret file, so a render that followed it has replaced the text
            // with audio.
            EXPECT_NE (secret.loadFileAsString(), "root only") << c.name << ": the link is followed";
        }
    }
}

// Unnamed files need no name for OUT's temporary, so the longest legal name
// renders; the named fallback uses a short name of its own.
TEST (RendererOutputFile, RendersToTheLongestLegalName)
{
    const auto name = juce::String::repeatedString ("n", 246) + ".wav";
    // The name takes 246 + 4 = 250 bytes, and Linux file systems commonly allow 255. A temporary
    // name made by adding six or more bytes to it would be too long.
    ASSERT_EQ (name.getNumBytesAsUTF8(), 250u);

    // The renderer is another process, so useNamedTemporaryFiles called here would not reach it.
    // The environment variable selects the fallback there.
    for (const auto* shellFirst : { "", "export VX_RENDER_NAMED_TEMPORARY=1; " })
    {
        TempFolder temp;
        ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), offline::makeSignal (2, 2000, kRate), kRate));
        const auto run = runProgram ({ "render", temp.file ("in.wav").getFullPathName(), temp.file (name).getFullPathName(), "--quiet" }, shellFirst);
        EXPECT_EQ (run.exitCode, 0) << shellFirst << run.standardError;
        EXPECT_NE (offline::readAudio (temp.file (name)), nullptr) << shellFirst;
        EXPECT_EQ (temp.fileNames(), (juce::StringArray { "in.wav", name })) << shellFirst;
    }
}

// A render killed outright (SIGKILL, a power cut) has nothing to leave: its
// new file has no name until it is complete.
TEST (RendererOutputFile, AKilledRenderLeavesNothingBehind)
{
    TempFolder temp;
    // Forty seconds of input, together with a block size of 1 below, keep the render busy long
    // enough to be caught while it writes.
    ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), offline::makeSignal (2, 40 * (int) kRate, kRate), kRate));

    // The log lies outside the test's folder, so it does not appear in the names compared below.
    const juce::TemporaryFile log (".txt");
    const auto pid = startProgram ({ "render", temp.file ("in.wav").getFullPathName(), temp.file ("out.wav").getFullPathName(), "--block", "1" },
                                   log.getFile());
    ASSERT_GT (pid, 0);

    // Wait until the render writes into its unnamed file in OUT's folder.
    const auto folderPath = temp.file ({}).getFullPathName();
    // Linux lists the open descriptors of a process as links under /proc/PID/fd. A file without a
    // name shows there as its folder followed by "/#" and a number, with "(deleted)" at the end,
    // which is what the two conditions look for.
    const auto writingUnnamed = [&] {
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/" + juce::String (pid) + "/fd"), false))
        {
            const auto target = entry.getFile().getLinkedTarget().getFullPathName();
            // Asking for the size through the /proc link reaches the open file although no folder
            // lists it. More than zero means that audio has been written.
            if (target.startsWith (folderPath + "/#") || (target.startsWith (folderPath) && target.endsWith ("(deleted)")))
                return juce::File (entry.getFile()).getSize() > 0;
        }
        return false;
    };

    int status = 0;
    for (int waited = 0; ! writingUnnamed(); ++waited)
    {
        // With WNOHANG, waitpid returns 0 while the render runs and its pid once it has ended, in
        // which case there is nothing left to kill.
        ASSERT_NE (waitpid (pid, &status, WNOHANG), pid) << "the render ended first: " << log.getFile().loadFileAsString();
        // 30000 rounds with a pause of 1 ms each give up after about half a minute at the
        // earliest.
        ASSERT_LT (waited, 30000) << "no unnamed file seen";
        juce::Thread::sleep (1);
    }

    EXPECT_EQ (temp.fileNames(), (juce::StringArray { "in.wav" }));
    ASSERT_EQ (kill (pid, SIGKILL), 0);
    // SIGKILL cannot be caught, so no clean-up code of the renderer runs. Waiting for the process
    // makes sure that its descriptors are closed before the folder is looked at again.
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    EXPECT_EQ (temp.fileNames(), (juce::StringArray { "in.wav" }));
}

//==============================================================================
// "-" is standard input and standard output, as audio tools on Linux do.
TEST (RendererStreams, ReadsAWavFromAPipeAndWritesOneToStandardOutput)
{
    TempFolder temp;
    ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), offline::makeSignal (2, 6000, kRate), kRate));

    // A WAV as a pipe's writer leaves it: no lengths in the header.
    auto streamed = contentsOf (temp.file ("in.wav"));
    auto* bytes = static_cast<char*> (streamed.getData());
    const auto data = juce::String (juce::CharPointer_ASCII ("data")).toStdString();
    // Finds the "data" chunk by its identifier; its length is the four bytes after it. If there is
    // none, the search ends at the buffer's size, which the next check catches.
    const auto at = std::search (bytes, bytes + streamed.getSize(), data.begin(), data.end()) - bytes;
    ASSERT_LT ((size_t) at, streamed.getSize());
    // Bytes 4 to 7 of a WAV hold the length of the whole file. All bits set is what a writer
    // leaves there when it cannot go back to fill it in.
    std::memset (bytes + 4, 0xff, 4);
    std::memset (bytes + at + 4, 0xff, 4);
    ASSERT_TRUE (temp.file ("streamed.wav").replaceWithData (streamed.getData(), streamed.getSize()));

    // Rendered from file to file with the same settings. The piped runs have to match it byte for
    // byte, so the missing lengths must not change the audio and nothing else may get into
    // standard output.
    ASSERT_EQ (runProgram ({ "render", temp.file ("in.wav").getFullPathName(), temp.file ("reference.wav").getFullPathName(),
                             "--set", "voices=4", "--quiet" })
                   .exitCode,
               0);
    const auto reference = contentsOf (temp.file ("reference.wav"));

    const auto cd = "cd " + quoted (temp.file ({})) + " && ";
    struct Case
    {
        const char* script;
        const char* result;
        const char* summary;
    };

    // In the first case the renderer stands in the middle of the pipe, so the compared bytes and
    // err.txt tell how it did. The summary goes to standard error, where it cannot mix with the
    // audio.
    const Case cases[] = {
        { "cat streamed.wav | \"$Z\" render - - --set voices=4 2>err.txt | cat >piped.wav", "piped.wav", "zuvozez: wrote standard output: " },
        { "cat streamed.wav | \"$Z\" render - fromPipe.wav --set voices=4 2>err.txt", "fromPipe.wav", "zuvozez: wrote '" },
        { "\"$Z\" render in.wav - --set voices=4 2>err.txt >toFile.wav", "toFile.wav", "zuvozez: wrote standard output: " },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (runScript (cd + c.script), 0) << c.script << ": " << temp.file ("err.txt").loadFileAsString();
        EXPECT_TRUE (contentsOf (temp.file (c.result)) == reference) << c.script;
        EXPECT_TRUE (temp.file ("err.txt").loadFileAsString().startsWith (c.summary)) << c.script << ": " << temp.file ("err.txt").loadFileAsString();
    }

    // Standard streams go with one IN and OUT only.
    const auto batch = runProgram ({ "render", "-", "--out-dir", temp.file ("done").getFullPathName() });
    EXPECT_EQ (batch.exitCode, 2);
    EXPECT_THAT (batch.standardError.toStdString(), HasSubstr ("- (standard input) works with one IN and OUT"));
    const auto state = runProgram ({ "render", temp.file ("in.wav").getFullPathName(), "-", "--save-state", "-" });
    EXPECT_EQ (state.exitCode, 2);
    EXPECT_THAT (state.standardError.toStdString(), HasSubstr ("--save-state needs a file name"));
    // The batch was refused before its output folder was made.
    EXPECT_FALSE (temp.file ("done").exists());
}

// Started with standard input, output or error closed, the program neither
// sends its audio into a descriptor it opened itself nor blocks: a stream it
// would use is refused when closed, one it does not use stays closed off.
// Standard input that is not audio (/dev/zero) is refused on its first bytes.
TEST (RendererStreams, ClosedOrEndlessStandardStreamsNeitherLoseAudioNorHang)
{
    TempFolder temp;
    ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), offline::makeSignal (2, 96000, kRate), kRate));
    ASSERT_TRUE (offline::writeWav (temp.file ("other.wav"), offline::makeSignal (2, 9600, kRate), kRate));
    ASSERT_EQ (runProgram ({ "render", temp.file ("in.wav").getFullPathName(), temp.file ("reference.wav").getFullPathName(), "--quiet" }).exitCode, 0);
    const auto reference = contentsOf (temp.file ("reference.wav"));

    const auto cd = "cd " + quoted (temp.file ({})) + " && ";
    struct Case
    {
        const char* script;
        int exitCode;
        const char* message; // in err.txt, or nothing
        const char* written; // a file that must equal the reference, or nothing
    };

    // ">&-" and "<&-" close a stream. The system gives a newly opened file the lowest free
    // descriptor, so with output closed a file the program opens could become descriptor 1 and
    // receive what is meant for standard output. The comparison with the reference would show such
    // stray bytes. Where standard error is closed, err.txt takes standard output instead.
    const Case cases[] = {
        { "\"$Z\" render in.wav - 2>err.txt >&-", 2, "OUT is - but standard output is closed", nullptr },
        { "\"$Z\" render - out.wav 2>err.txt <&-", 2, "IN is - but standard input is closed", nullptr },
        { "\"$Z\" render in.wav out.wav 2>err.txt >&- <&-", 0, "zuvozez: wrote '", "out.wav" },
        { "\"$Z\" render in.wav out.wav >err.txt 2>&-", 0, nullptr, "out.wav" },
        { "\"$Z\" render in.wav other.wav --out-dir done --jobs 2 >err.txt 2>&-", 0, nullptr, "done/in.wav" },
        { "\"$Z\" render - out.wav 2>err.txt </dev/zero", 1, "cannot read standard input: not an audio file in a supported format", nullptr },
    };

    for (const auto& c : cases)
    {
        // Results of the case before are removed, so the checks below speak about this run.
        temp.file ("out.wav").deleteFile();
        temp.file ("done").deleteRecursively();
        EXPECT_EQ (runScript (cd + c.script), c.exitCode) << c.script << ": " << temp.file ("err.txt").loadFileAsString();
        if (c.message != nullptr)
        {
            EXPECT_THAT (temp.file ("err.txt").loadFileAsString().toStdString(), HasSubstr (c.message)) << c.script;
        }
        if (c.written != nullptr)
        {
            EXPECT_TRUE (contentsOf (temp.file (c.written)) == reference) << c.script;
        }
        else
        {
            // A case without an expected file must not leave out.wav behind, not even an
            // incomplete one.
            EXPECT_FALSE (temp.file ("out.wav").exists()) << c.script;
        }
    }
}

// With OUT -, the render is staged in the temporary folder first; when it
// cannot be written there, the message names that folder and why it is used.
TEST (RendererStreams, AFailedStagingNamesTheTemporaryFolder)
{
    TempFolder temp;
    ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), offline::makeSignal (2, 96000, kRate), kRate));
    ASSERT_TRUE (temp.file ("staging").createDirectory().wasOk());

    // TMPDIR moves the staging into a folder the test can recognise. The limit of 64 blocks is at
    // most 64 KiB, less than 96000 samples need even at one byte each. Writing past it raises
    // SIGXFSZ, which ends a process by default, so the "File too large" message and status 1 also
    // need the renderer to outlive that signal.
    const auto run = runProgram ({ "render", temp.file ("in.wav").getFullPathName(), "-" },
                                 "export TMPDIR=" + quoted (temp.file ("staging")) + "; ulimit -f 64; ");
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_THAT (run.standardError.toStdString(), HasSubstr ("in the temporary folder '" + temp.file ("staging").getFullPathName().toStdString() + "' (where a render for standard output is staged"));
    EXPECT_THAT (run.standardError.toStdString(), HasSubstr ("File too large"));
    // Standard output stays empty, so a reader at the other end does not get half a render.
    EXPECT_TRUE (run.standardOutput.isEmpty());
}

//==============================================================================
// Exit statuses: 2 for whatever the command line asked wrongly (before
// anything is read or written), 1 for a file that failed.
TEST (RendererExitStatus, CommandLineErrorsAreTwoAndFileFailuresOne)
{
    struct Case
    {
        const char* name;
        juce::StringArray args; // run in the case's folder
        int exitCode;
        const char* message;
        juce::String shellFirst = {};
    };

    // Both inputs of the colliding batch are called in.wav and would become done/in.wav. The name
    // that is not UTF-8 is added by the shell, since a juce::String holds text: octal 351 is the
    // byte 0xE9, shown as \xe9 in the message. The glob reaches the program unexpanded and is
    // treated as a file name.
    const Case cases[] = {
        { "--set without a value", { "in.wav", "out.wav", "--set", "detune" }, 2, "expects ID=VALUE" },
        { "--set out of range", { "in.wav", "out.wav", "--set", "detune=150" }, 2, "out of range" },
        { "--set unknown parameter", { "in.wav", "out.wav", "--set", "foo=1" }, 2, "unknown parameter 'foo'" },
        { "OUT of an unknown format", { "in.wav", "out.mp3" }, 2, "'.mp3' is not a format" },
        { "--float into FLAC", { "in.wav", "out.flac", "--float" }, 2, "--float writes 32-bit float WAV only" },
        { "batch outputs collide", { "in.wav", "sub/in.wav", "--out-dir", "done" }, 2, "would both be written to" },
        { "--jobs with one OUT", { "in.wav", "out.wav", "--jobs", "2" }, 2, "--jobs goes with --out-dir" },
        { "OUT not valid UTF-8", { "in.wav" }, 2, "'out\\xe9.wav' is not valid UTF-8", "set -- \"$@\" \"$(printf 'out\\351.wav')\"; " },
        { "missing input", { "missing.wav", "out.wav" }, 1, "missing.wav': no such file" },
        { "a batch glob that matched nothing", { "takes/*.wav", "--out-dir", "done" }, 1, "takes/*.wav': no such file" },
        { "unreadable input", { "locked.wav", "out.wav" }, 1, "locked.wav': Permission denied", asNobody },
    };

    // Asked once before the loop, since it starts a process.
    const bool nobody = canDropToNobody();
    for (const auto& c : cases)
    {
        if (c.shellFirst == asNobody && ! nobody)
        {
            // GTEST_SKIP would end the whole test, so a single case is skipped with a printed
            // note.
            std::cout << "skipped '" << c.name << "': the program cannot be run as another user here\n";
            continue;
        }

        TempFolder temp;
        // The other user may write here, so the run on locked.wav can fail only because of its
        // input.
        ASSERT_EQ (::chmod (temp.file ({}).getFullPathName().toRawUTF8(), 0777), 0);
        ASSERT_TRUE (offline::writeWav (temp.file ("in.wav"), offline::makeSignal (1, 1000, kRate), kRate));
        ASSERT_TRUE (temp.file ("sub").createDirectory().wasOk());
        ASSERT_TRUE (offline::writeWav (temp.file ("sub/in.wav"), offline::makeSignal (1, 1000, kRate), kRate));
        ASSERT_TRUE (offline::writeWav (temp.file ("locked.wav"), offline::makeSignal (1, 1000, kRate), kRate));
        // Root reads a file whatever its mode, which is why the case that uses this one runs as
        // another user.
        ASSERT_EQ (::chmod (temp.file ("locked.wav").getFullPathName().toRawUTF8(), 0), 0);
        const auto before = snapshot (temp.file ({}));

        // The names stay relative, so the messages show them as typed and the cd below has to come
        // first.
        juce::StringArray args { "render" };
        args.addArray (c.args);

        const auto run = runProgram (args, "cd " + quoted (temp.file ({})) + " && " + c.shellFirst);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.name << ": " << run.standardError;
        EXPECT_THAT (run.standardError.toStdString(), HasSubstr (c.message)) << c.name;
        if (! c.args.contains ("--out-dir")) // a batch adds a count of the failed files
        {
            EXPECT_EQ (run.standardError.trimEnd().indexOfChar ('\n'), -1) << c.name << ": " << run.standardError;
        }
        EXPECT_EQ (snapshot (temp.file ({})), before) << c.name; // no output, no --out-dir
    }
}

// A system that refuses threads (here a 200 MB address space for 64 jobs)
// gets fewer jobs and a note, not a crash.
TEST (RendererBatch, FallsBackToFewerJobsWhenTheSystemRefusesThreads)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // GTEST_SKIP returns from the test, so nothing below runs in such a build.
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit in a limited address space";
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit in a limited address space";
 #endif
#endif

    constexpr int numFiles = 64;
    TempFolder temp;
    juce::StringArray args { "render" };
    for (int i = 0; i < numFiles; ++i)
    {
        const auto name = "take" + juce::String (i) + ".wav";
        ASSERT_TRUE (offline::writeWav (temp.file (name), offline::makeSignal (2, 500, kRate, i), kRate));
        args.add (temp.file (name).getFullPathName());
    }
    args.addArray ({ "--out-dir", temp.file ("done").getFullPathName(), "--jobs", juce::String (numFiles) });

    // ulimit -v counts in KiB, so this is about 195 MiB. Each thread reserves address space for
    // its stack, commonly 8 MiB, so 64 of them would need 512 MiB and some cannot be started.
    const auto run = runProgram (args, "ulimit -v 200000; ");
    // Running with fewer jobs is a note and not a failure, so the status stays 0.
    EXPECT_EQ (run.exitCode, 0) << run.standardError;
    EXPECT_THAT (run.standardError.toStdString(), HasSubstr ("zuvozez: the system started "));
    EXPECT_THAT (run.standardError.toStdString(), HasSubstr ("rendered " + std::to_string (numFiles) + " files"));
    // The jobs that did start have to take over the work of the others: all 64 outputs must exist
    // and be readable.
    for (int i = 0; i < numFiles; ++i)
        EXPECT_NE (offline::readAudio (temp.file ("done/take" + juce::String (i) + ".wav")), nullptr) << i;
}
