#include "cli/progress.h"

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
/// What that sweep says on standard error after its report.
constexpr const char* kLongSweepEnding = "развертка пройдена до alfa2=0.600: расчетов 101";

struct SweepOutput {
    // Stays -1 when the helper gives up early, so a test's status check fails along with the
    // failure already recorded.
    int status = -1;
    std::string out;
    std::string err;
};

/// A terminal of `columns` columns; `stop`: a signal sent as soon as the progress line shows;
/// `options`: more options of the sweep.
struct Terminal {
    unsigned short columns = 80;
    int stop = 0;
    std::vector<std::string> options;
};

/// Sweeps `settings` with standard error on a pseudo-terminal or on a file. Once the sweep has
/// begun, it is stopped for longer than the progress line's quiet start, so that the line is
/// due at the next point however fast the machine.
SweepOutput SweepWithStderr(const std::string& settings, bool terminal, Terminal shape = {}) {
    const TempFile out;
    const TempFile err_file;
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = 24;
    // Given to openpty, so the terminal has its width before the child starts.
    size.ws_col = shape.columns;
    if (terminal && openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.path().c_str(),
                                     O_WRONLY | O_TRUNC, 0);
    if (terminal) {
        posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
        // Only the parent reads the master end, so the child drops the copy it would inherit.
        posix_spawn_file_actions_addclose(&actions, master);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.path().c_str(),
                                         O_WRONLY | O_TRUNC, 0);
    }
    std::vector<std::string> arguments = {MODAL_CLI_PATH, "sweep", "--settings", settings};
    arguments.insert(arguments.end(), shape.options.begin(), shape.options.end());
    // These pointers lead into the strings of arguments, which must not change or move before the
    // spawn. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, MODAL_CLI_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its copy of the slave end. While it stayed open, the read loop below
    // would block after the child's exit instead of getting an error.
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
        // WNOHANG returns 0 while the child still runs, so the polling goes on. The pid comes back
        // only once the child has ended, and without this check the loop would then wait forever.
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
        // The terminal is drained before the wait for the child's exit. Its buffer is small, and a
        // child blocked on a full one would never exit.
        for (;;) {
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0) {
                result.err.append(buffer, static_cast<std::size_t>(got));
                // Searches all the text so far, since one read may end in the middle of the line.
                // Clearing stop afterwards sends the signal once only.
                if (shape.stop != 0 && result.err.find("alfa=") != std::string::npos) {
                    kill(pid, shape.stop);
                    shape.stop = 0;
                }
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
    // A death by signal is folded into the status as 128 plus its number, as shells do: SIGINT (2)
    // gives 130.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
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
    EXPECT_EQ(piped.err, std::string(kLongSweepEnding) + "\n");

    const SweepOutput shown = SweepWithStderr(settings.path(), true);
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.err.find("\r\x1b[Kalfa=0."), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find(" из [0.500; 0.600) "), std::string::npos) << shown.err;
    // Erased before the sentence on how the sweep ended, which stays.
    EXPECT_TRUE(shown.err.ends_with(std::string("\r\x1b[K") + kLongSweepEnding + "\r\n"))
        << shown.err;
    // Nothing of it reaches standard output.
    EXPECT_EQ(shown.out, piped.out);
}

/// The columns a piece of the line takes: one per character.
std::size_t Columns(std::string_view text) {
    std::size_t columns = 0;
    for (const char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted. "рас" is six bytes
        // but three columns.
        columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return columns;
}

TEST(ProgressTest, CutsTheLineToANarrowTerminal) {
    const TempFile settings(kLongSweep);
    const SweepOutput shown = SweepWithStderr(settings.path(), true, {20, 0, {}});
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.err.find("\r\x1b[Kalfa=0."), std::string::npos) << shown.err;
    // The sentence on how the sweep ended comes whole after the line is erased: it is no
    // drawing of the line.
    const std::string ending = std::string("\r\x1b[K") + kLongSweepEnding + "\r\n";
    ASSERT_TRUE(shown.err.ends_with(ending)) << shown.err;
    const std::string line = shown.err.substr(0, shown.err.size() - ending.size() + 4);
    // Every drawing of the line fits, the last column left free.
    for (std::size_t at = 0; (at = line.find("\r\x1b[K", at)) != std::string::npos;) {
        at += 4;
        const std::size_t next = line.find('\r', at);
        const std::string_view drawn = std::string_view(line).substr(at, next - at);
        EXPECT_LE(Columns(drawn), 19u) << drawn;
    }
}

TEST(ProgressTest, ShowsNothingWhenThePointsGoToTheTerminalToo) {
    const TempFile settings(kLongSweep);
    const SweepOutput shown =
        SweepWithStderr(settings.path(), true, {80, 0, {"--csv", "/dev/stderr"}});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.err.find("alfa=0."), std::string::npos) << shown.err;
    EXPECT_TRUE(shown.err.starts_with("alfa,e,umax,u0\r\n0.5,")) << shown.err;
    // Nor does the sentence on how the sweep ended, which would end the points with a line
    // that is none.
    EXPECT_EQ(shown.err.find(kLongSweepEnding), std::string::npos) << shown.err;
}

TEST(ProgressTest, ErasesTheLineWhenTheSweepIsStopped) {
    // Some 10,000 runs of 200,000 steps: stopped long before it ends.
    std::string endless(kLongSweep);
    // 14 is the length of "alfastep=0.001", so the old value is replaced whole.
    endless.replace(endless.find("alfastep=0.001"), 14, "alfastep=0.00001");
    const TempFile settings(endless);
    for (const int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        const SweepOutput stopped = SweepWithStderr(settings.path(), true, {80, signal_number, {}});
        EXPECT_EQ(stopped.status, 128 + signal_number);
        EXPECT_NE(stopped.err.find("\r\x1b[Kalfa=0."), std::string::npos) << stopped.err;
        EXPECT_TRUE(stopped.err.ends_with("\r\x1b[K")) << stopped.err;
    }
}

TEST(ProgressLineTest, CutsBetweenCharacters) {
    struct Case {
        std::string line;
        std::size_t columns;
        std::string cut;
    };

    // A limit counts characters, not bytes: 12 columns keep the 11 of "alfa=3.512 " and the
    // two-byte "и", 13 bytes in all. A line shorter than the limit comes back unchanged, and 0
    // columns give an empty string.
    const Case cases[] = {
        {"alfa=3.512", 20, "alfa=3.512"},
        {"alfa=3.512", 4, "alfa"},
        {"alfa=3.512 из [0.5", 12, "alfa=3.512 и"},
        {"расчетов", 3, "рас"},
        {"abc", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(cli::CutToColumns(c.line, c.columns), c.cut);
    }
}

}  // namespace
}  // namespace modal::testing
