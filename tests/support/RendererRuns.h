#pragma once

// Running the built `zuvozez` program from the renderer's tests, in folders
// of their own. VX_ZUVOZEZ_PATH is the program, set by the build.

#include "UniqueTempFolder.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

extern char** environ;

namespace renderer_runs
{
// A fresh folder per test, removed afterwards with whatever the test made
// in it: JUCE's deleteRecursively leaves sockets and FIFOs (it lists only
// files and folders), and with them the folder.
class TempFolder
{
public:
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (folder.getFullPathName().toStdString(), ignored);
    }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    int numEntries() const { return (int) folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(); }

    juce::StringArray fileNames() const
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        names.sort (false);
        return names;
    }

private:
    juce::File folder = makeUniqueTempFolder ("zuvozez-tests");
};

struct ProgramRun
{
    int exitCode = -1;
    juce::String standardError;
    juce::String standardOutput;
};

// Runs the program with `arguments`; `shellFirst` runs in the shell before
// it ("ulimit -f 64; ", "cd DIR && ", "exec <FILE; "). The shell waits for the
// program rather than becoming it, so a death by a signal shows as 128 + the
// signal's number (JUCE reports a signalled child as exit code 0).
inline ProgramRun runProgram (const juce::StringArray& arguments, const juce::String& shellFirst = {})
{
    ProgramRun result;

    // Standard output through the pipe, standard error into a file, so each
    // can be checked on its own.
    const juce::TemporaryFile errorFile (".txt");
    juce::StringArray command { "/bin/sh", "-c", "err=\"$1\"; shift; " + shellFirst + "\"$@\" 2>\"$err\"; exit $?", "sh",
                                errorFile.getFile().getFullPathName(), VX_ZUVOZEZ_PATH };
    command.addArray (arguments);

    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut))
    {
        ADD_FAILURE() << "cannot start " << VX_ZUVOZEZ_PATH;
        return result;
    }

    result.standardOutput = process.readAllProcessOutput();
    EXPECT_TRUE (process.waitForProcessToFinish (120000));
    result.exitCode = (int) process.getExitCode();
    result.standardError = errorFile.getFile().loadFileAsString();
    return result;
}

// Runs a shell script with the program's path in $Z; standard output and
// standard error are for the script to redirect. Returns the exit status.
inline int runScript (const juce::String& script)
{
    juce::ChildProcess process;
    const juce::StringArray command { "/bin/sh", "-c", "Z='" VX_ZUVOZEZ_PATH "'; " + script };
    if (! process.start (command, 0))
    {
        ADD_FAILURE() << "cannot start /bin/sh";
        return -1;
    }

    EXPECT_TRUE (process.waitForProcessToFinish (60000)) << script;
    return (int) process.getExitCode();
}

// Starts the program with the signals it handles at their defaults (a test
// run in the background may have them ignored, which the program respects),
// standard output to /dev/null and standard error to `log`. `environment`
// entries ("NAME=value") are added to this process's own.
inline pid_t startProgram (const juce::StringArray& arguments, const juce::File& log, const juce::StringArray& environment = {})
{
    std::vector<std::string> texts { VX_ZUVOZEZ_PATH };
    for (const auto& argument : arguments)
        texts.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back (text.data());
    argv.push_back (nullptr);

    std::vector<std::string> variables;
    for (auto** variable = environ; *variable != nullptr; ++variable)
        variables.emplace_back (*variable);
    for (const auto& extra : environment)
        variables.push_back (extra.toStdString());
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back (variable.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init (&files);
    posix_spawn_file_actions_addopen (&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&files, 2, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t defaults;
    sigemptyset (&defaults);
    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE })
        sigaddset (&defaults, signalNumber);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    if (posix_spawn (&pid, VX_ZUVOZEZ_PATH, &files, &attributes, argv.data(), envp.data()) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&files);
    posix_spawnattr_destroy (&attributes);
    return pid;
}
} // namespace renderer_runs
