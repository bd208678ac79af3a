#pragma once

// The command line as a whole process, measured from the outside.
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

extern char** environ;

namespace modal {

/// What a whole process of the command line cost.
struct CliRun {
    int status = -1;
    double seconds = 0.0;
    double peak_mib = 0.0;  ///< its own peak resident set, not its parent's
};

/// Runs modal-synth-cli with `arguments`, its output and what it says on standard error (how a
/// sweep ended, after every sweep) thrown away, and measures it from the outside: wall time from
/// spawn to exit and, through wait4, its own peak memory.
inline CliRun RunCli(const std::vector<std::string>& arguments) {
    std::vector<std::string> storage = {MODAL_CLI_PATH};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    CliRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, MODAL_CLI_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return run;
    }
    int wait_status = 0;
    rusage usage{};
    wait4(pid, &wait_status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // Linux counts in KiB
    return run;
}

/// One run of the command line as a benchmark's iteration: its time and peak memory as the
/// counters cli_s and peak_MiB. Empty, the benchmark skipped, when the command failed.
inline std::optional<CliRun> MeasureCli(benchmark::State& state,
                                        const std::vector<std::string>& arguments) {
    const CliRun cli = RunCli(arguments);
    if (cli.status != 0) {
        state.SkipWithError("modal-synth-cli failed");
        return std::nullopt;
    }
    state.counters["cli_s"] = cli.seconds;
    state.counters["peak_MiB"] = cli.peak_mib;
    return cli;
}

}  // namespace modal
