#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <pty.h>  // openpty
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/cli_fixture.h"

namespace modal::testing {
namespace {

/// Some 100 runs of 200,000 steps each.
constexpr std::string_view kLongSweep =
    "[Data]\nx1=1\nKu=1\npart=0.005\nu0=1000\n[L1P]\na2=0.1\na1=0.5\n"
    "[alfa]\nalfa1=0.5\nalfa2=0.6\nalfastep=0.001\n[Model]\nfactor=100\ntfinite=10\n";

struct SweepOutput {
    int status = -1;
    std::string out;
    std::string err;
};

/// Sweeps `settings` with standard error on a pseudo-terminal or on a file. Once the sweep has
/// begun, it is stopped for longer than the progress line's quiet start, so that the line is
/// due at the next point however fast the machine.
SweepOutput SweepWithStderr(const std::string& settings, bool terminal) {
    const TempFile out;
    const TempFile err_file;
    int master = -1;
    int slave = -1;
    if (terminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.path().c_str(),
                                     O_WRONLY | O_TRUNC, 0);
    if (terminal) {
        posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, master);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.path().c_str(),
                                         O_WRONLY | O_TRUNC, 0);
    }
    std::vector<std::string> arguments = {MODAL_CLI_PATH, "sweep", "--settings", settings};
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, MODAL_CLI_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (terminal) {
        close(slave);
    }
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << MODAL_CLI_PATH;
        return {};
    }

    // "Выполняю расчет..." is the last line before the first run.
    while (out.Read().find("...") == std::string::npos) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ADD_FAILURE() << "the sweep ended before it began";
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    kill(pid, SIGCONT);

    SweepOutput result;
    if (terminal) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0) {
                result.err.append(buffer, static_cast<std::size_t>(got));
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else {
                break;  // EIO once the program has closed the terminal's last other end
            }
        }
        close(master);
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    result.out = out.Read();
    if (!terminal) {
        result.err = err_file.Read();
    }
    return result;
}

TEST(ProgressTest, ShowsOnATerminalOnlyAndIsErasedAtTheEnd) {
    const TempFile settings(kLongSweep);
    const SweepOutput piped = SweepWithStderr(settings.path(), false);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");

    const SweepOutput shown = SweepWithStderr(settings.path(), true);
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.err.find("\r\x1b[Kalfa=0."), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find(" из [0.500; 0.600) "), std::string::npos) << shown.err;
    EXPECT_TRUE(shown.err.ends_with("\r\x1b[K")) << shown.err;
    // Nothing of it reaches standard output.
    EXPECT_EQ(shown.out, piped.out);
}

}  // namespace
}  // namespace modal::testing
