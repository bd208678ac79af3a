/*
 * Runs a child process through posix_spawn, waits for it and hands back its exit status with what
 * it wrote to both output streams. The streams go to two temporary files instead of pipes, so a
 * child with much output cannot block on a full pipe while this process waits. The strings behind
 * argv and envp live in local vectors that outlast the spawn call.
 */
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/temp_file.h"

extern char** environ;

namespace modal::testing {

struct ProcessResult {
    int status = -1;  ///< exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
};

/// Runs `program` with `arguments` (no shell), adding `environment` entries such as
/// "LC_ALL=C" to this process's own, and collects what it printed.
inline ProcessResult RunProcess(const std::string& program,
                                const std::vector<std::string>& arguments,
                                const std::vector<std::string>& environment = {}) {
    const TempFile out;
    const TempFile err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.path().c_str(),
                                     O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.path().c_str(),
                                     O_WRONLY | O_TRUNC, 0);

    std::vector<std::string> argv_storage = {program};
    argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
    // Pointers are taken only after argv_storage is complete, as a later insertion could move the
    // strings and leave them dangling.
    std::vector<char*> argv;
    for (std::string& argument : argv_storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    // A name given in `environment` replaces the inherited entry: the C library reads the first.
    const auto overridden = [&](std::string_view entry) {
        for (const std::string& own : environment) {
            // The '=' is part of the comparison: "LC_ALL=C" is matched as "LC_ALL=", so an entry
            // for LC does not replace it.
            if (entry.substr(0, entry.find('=') + 1) == own.substr(0, own.find('=') + 1)) {
                return true;
            }
        }
        return false;
    };
    std::vector<std::string> env_storage;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!overridden(*entry)) {
            env_storage.emplace_back(*entry);
        }
    }
    env_storage.insert(env_storage.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& entry : env_storage) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + program);
    }
    int wait_status = 0;
    // The wait comes before both reads, since until the child ends its output may be incomplete.
    waitpid(pid, &wait_status, 0);
    ProcessResult result;
    // A child killed by a signal has no exit code and yields -1.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    result.out = out.Read();
    result.err = err.Read();
    return result;
}

}  // namespace modal::testing
