// Outputs that are streams rather than files (/dev/stdout, a pipe, a FIFO), and a program
// stopped while it writes: nothing the user had is lost, and nothing is left behind.
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/cli_fixture.h"
#include "tests/support/temp_folder.h"

namespace modal::testing {
namespace {

// A missing file reads as an empty string, so the tests compare against exact text or a known
// beginning.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Adds a folder for each test to the fixture's settings; outputs, redirected streams and temporary
// files go there, so listing it shows what a run left.
class OutputStreamsTest : public CliFixture {
protected:
    /// A file that already holds `text`, which the program's descriptor `fd` appends to.
    Actions AppendTo(int fd, const std::filesystem::path& file, std::string_view text) const {
        // The file is filled now, in the test, while the opening below waits until the program is
        // started.
        std::ofstream(file, std::ios::binary) << text;
        // Descriptor and path are captured by value, because the function is called by Start after
        // AppendTo has returned. O_APPEND keeps the earlier text and sends each write to the end
        // of the file.
        return [fd, file](posix_spawn_file_actions_t& actions) {
            posix_spawn_file_actions_addopen(&actions, fd, file.c_str(),
                                             O_WRONLY | O_APPEND | O_CREAT, 0644);
        };
    }

    TempFolder folder_;
};

// On Linux, opening /dev/stdout when it is a regular file opens that file anew, with its own
// position, and truncating it would lose the earlier lines. So the program has to write through
// the descriptor it already holds, whichever name is given for it.
TEST_F(OutputStreamsTest, WritesAStreamsPathThroughTheStreamAfterWhatItHolds) {
    std::filesystem::create_symlink("/dev/stdout", folder_.path() / "link");

    struct Case {
        const char* name;
        std::string option;
        std::string path;
        int fd;  // the stream it names
    };

    const Case cases[] = {
        {"points to /dev/stdout", "--csv", "/dev/stdout", STDOUT_FILENO},
        {"points to /dev/fd/1", "--csv", "/dev/fd/1", STDOUT_FILENO},
        {"points to /proc/self/fd/1", "--csv", "/proc/self/fd/1", STDOUT_FILENO},
        {"points through a link to /dev/stdout", "--csv", (folder_.path() / "link").string(),
         STDOUT_FILENO},
        {"report to /dev/stderr", "--json", "/dev/stderr", STDERR_FILENO},
        {"report to /dev/fd/2", "--json", "/dev/fd/2", STDERR_FILENO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path report = folder_.path() / "report.txt";
        const std::filesystem::path other = folder_.path() / "other.txt";
        // The stream under test goes to report.txt and the other one to other.txt. With fd 1 the
        // log shares the report file; with fd 2 it goes to other.txt, and the JSON stands apart
        // from it.
        const Actions into_report = AppendTo(c.fd, report, "earlier lines\n");
        const Actions into_other =
            AppendTo(c.fd == STDOUT_FILENO ? STDERR_FILENO : STDOUT_FILENO, other, "");
        const pid_t pid = Start({"sweep", "--settings", settings_.path(), c.option, c.path},
                                [&](posix_spawn_file_actions_t& actions) {
                                    into_report(actions);
                                    into_other(actions);
                                });
        EXPECT_EQ(Wait(pid), 0);
        const std::string text = ReadFile(report);
        EXPECT_TRUE(text.starts_with("earlier lines\n")) << text;
        if (c.fd == STDOUT_FILENO) {
            // The rows come as they are drawn, among the log's lines.
            EXPECT_TRUE(text.starts_with("earlier lines\n" + kWorkedEchoLines +
                                         "Выполняю расчет...\nalfa,e,umax,u0\n1,3.05572939,"))
                << text;
            // The last row is only searched for, as lines of the log come after it; the next check
            // covers how the log ends.
            EXPECT_NE(text.find("\n7,1.16354513,125.13372,1000\n"), std::string::npos) << text;
            EXPECT_TRUE(text.ends_with("b1=0.4251251817\n")) << text;
        } else {
            // The JSON must follow the earlier lines directly, with no message of standard error
            // in front.
            EXPECT_TRUE(text.starts_with("earlier lines\n{\"command\":\"sweep\",")) << text;
            // The whole report: its last key, the analysis of the sweep's stability, is there.
            EXPECT_TRUE(text.ends_with(
                "\"best_damped\":5.0,\"most_robust\":2.0,\"stop_rho\":1.0527006434581636}}\n"))
                << text;
        }
        // Nothing but the stream was written: no file was made beside anything.
        EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"link", "other.txt", "report.txt"}));
        std::filesystem::remove(report);
        std::filesystem::remove(other);
    }
}

// Under another name the program would replace or empty the file that its own stream is still
// writing. Names are not enough to tell: the cases use the plain path, a detour through a folder,
// and a link.
TEST_F(OutputStreamsTest, RefusesAnyOtherNameOfTheFileAStreamIsOpenOn) {
    struct Case {
        const char* name;
        int fd;
        std::string option;
        const char* spelling;  // of report.txt, from the folder
        const char* stream;
    };

    const Case cases[] = {
        {"points over the log", STDOUT_FILENO, "--csv", "report.txt", "standard output"},
        {"report over the errors", STDERR_FILENO, "--json", "sub/../report.txt", "standard error"},
        {"picture through a link", STDOUT_FILENO, "--png", "link.txt", "standard output"},
    };
    // Has to exist for sub/../report.txt to resolve, though nothing is put in it.
    std::filesystem::create_directory(folder_.path() / "sub");
    std::filesystem::create_symlink(folder_.path() / "report.txt", folder_.path() / "link.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path report = folder_.path() / "report.txt";
        const std::filesystem::path errors = folder_.path() / "errors.txt";
        const Actions into_report = AppendTo(c.fd, report, "earlier lines\n");
        // Made in each case but attached only when standard error is not the stream under test;
        // otherwise it would take descriptor 2 away from report.txt.
        const Actions into_errors = AppendTo(STDERR_FILENO, errors, "");
        // Joined as text and left as spelled, since the refusal repeats the path word for word.
        const std::string path = folder_.path().string() + "/" + c.spelling;
        const pid_t pid = Start({"sweep", "--settings", settings_.path(), c.option, path},
                                [&](posix_spawn_file_actions_t& actions) {
                                    into_report(actions);
                                    if (c.fd != STDERR_FILENO) {
                                        into_errors(actions);
                                    }
                                });
        // Status 2 marks a command line that is refused, where a failed write gives 1.
        EXPECT_EQ(Wait(pid), 2);
        const std::string refusal = "modal-synth-cli: " + c.option + " " + path +
                                    " names the file " + c.stream +
                                    " is open on; it is not overwritten\n";
        // With standard error open on report.txt, the refusal itself lands there, after the
        // earlier lines. In the other cases report.txt must be unchanged, which also shows that
        // the log had not begun.
        if (c.fd == STDERR_FILENO) {
            EXPECT_EQ(ReadFile(report), "earlier lines\n" + refusal);
        } else {
            EXPECT_EQ(ReadFile(report), "earlier lines\n");
            EXPECT_EQ(ReadFile(errors), refusal);
        }
        std::filesystem::remove(report);
        std::filesystem::remove(errors);
    }
}

TEST_F(OutputStreamsTest, EndsQuietlyWhenTheReaderGoesAndLeavesNothingBehind) {
    // Standard output, or the points' pipe, has lost its reader before the first write.
    struct Case {
        const char* name;
        int fd;  // the descriptor that is the pipe
        std::vector<std::string> outputs;
    };

    const std::string report = (folder_.path() / "report.json").string();
    // The first case loses the pipe that carries both log and points. The second loses a separate
    // pipe on descriptor 3, reached through /dev/fd/3, while the log is fine. Both also ask for a
    // report, which must not appear.
    const Case cases[] = {
        {"the log's reader", STDOUT_FILENO, {"--csv", "/dev/stdout", "--json", report}},
        {"the points' reader", 3, {"--json", report, "--csv", "/dev/fd/3"}},
    };
    const std::filesystem::path temporary = folder_.path() / "tmp";
    std::filesystem::create_directory(temporary);
    // Whether the program was started with SIGPIPE ignored (as Python starts it) or not, the
    // pipe ends it the same way.
    for (const Case& c : cases) {
        for (const auto disposition : {SIG_DFL, SIG_IGN}) {
            SCOPED_TRACE(c.name + std::string(disposition == SIG_IGN ? ", SIGPIPE ignored" : ""));
            // Set in the test process because a started program inherits an ignored signal.
            // SIG_DFL is set outright as well, so the result does not depend on how the tests were
            // started.
            const auto previous = std::signal(SIGPIPE, disposition);
            int pipe_ends[2];
            ASSERT_EQ(pipe(pipe_ends), 0);
            // Closed before the program starts, so that no process holds a reading end and the
            // very first write fails.
            close(pipe_ends[0]);
            std::vector<std::string> arguments = {"sweep", "--settings", settings_.path()};
            arguments.insert(arguments.end(), c.outputs.begin(), c.outputs.end());
            const pid_t pid =
                Start(arguments,
                      [&](posix_spawn_file_actions_t& actions) {
                          posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], c.fd);
                          // The log needs somewhere to go that accepts it, so that the broken pipe
                          // is the only failure.
                          if (c.fd != STDOUT_FILENO) {
                              posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                                               O_WRONLY, 0);
                          }
                      },
                      {"TMPDIR=" + temporary.string()});
            // The program has its disposition by now, so the test process takes back its own.
            std::signal(SIGPIPE, previous);
            close(pipe_ends[1]);
            // On Linux 128 + 13 = 141. With SIGPIPE ignored, the write only returns an error and
            // kills nothing, so the program has to come to this same status by itself.
            EXPECT_EQ(Wait(pid), 128 + SIGPIPE);
            // The absence of report.json matters: a report cut short must not look like a finished
            // one.
            EXPECT_EQ(folder_.Names(), std::vector<std::string>{"tmp"});
            EXPECT_TRUE(std::filesystem::is_empty(temporary));
        }
    }
}

TEST_F(OutputStreamsTest, LeavesNoFileBehindWhenStoppedWhileWriting) {
    // Some 6000 points, more than a pipe holds: with nobody reading the FIFO the program stops
    // in the middle of writing the points, with the report staged beside its target. Past where
    // the loop turns unstable, each point's margins cost next to nothing.
    settings_.Write(
        WorkedSettingsWith({"alfa1=6.95", "alfa2=8.5", "alfastep=0.00025", "tfinite=1"}));
    // The range 6.95 to 8.5 in steps of 0.00025 gives 6200 steps. At some 30 bytes a row that is
    // about 186000 bytes, against the 65536 a pipe holds by default on Linux.
    const std::filesystem::path fifo = folder_.path() / "points.fifo";
    const std::filesystem::path temporary = folder_.path() / "tmp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(temporary);
    // SIGKILL cannot be caught, so no handler or destructor of the program gets to run. The staged
    // report has to vanish without any clean-up code.
    for (const int signal_number : {SIGTERM, SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal_number);
        // O_NONBLOCK lets the open return although nobody writes yet; a plain one would wait for a
        // program that is not started. With the reader there first, the program's own open does
        // not wait either. O_CLOEXEC keeps the program from inheriting this end and being a reader
        // of its own pipe.
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        const pid_t pid = Start({"sweep", "--settings", settings_.path(), "--csv", fifo, "--json",
                                 (folder_.path() / "report.json").string()},
                                [](posix_spawn_file_actions_t& actions) {
                                    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                                                     "/dev/null", O_WRONLY, 0);
                                },
                                {"TMPDIR=" + temporary.string()});
        // The first points in the FIFO: the sweep is under way, however slow the machine.
        pollfd ready{reader, POLLIN, 0};
        // Waits without a time limit and reads nothing: taking the data out would make room and
        // let the program run on.
        ASSERT_EQ(poll(&ready, 1, -1), 1);
        kill(pid, signal_number);
        // On Linux 143 for SIGTERM, 130 for SIGINT and 137 for SIGKILL.
        EXPECT_EQ(Wait(pid), 128 + signal_number);
        EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"points.fifo", "tmp"}));
        EXPECT_TRUE(std::filesystem::is_empty(temporary));
        // Closed only after the program has ended, as losing its reader earlier could end it by
        // SIGPIPE instead. With both ends closed the unread points are dropped, and the next round
        // finds the FIFO empty.
        close(reader);
    }
}

TEST_F(OutputStreamsTest, FailsWhenStandardOutputCannotBeWritten) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* device;  // standard output; nullptr: closed
        const char* reason;
    };

    const std::string settings = settings_.path().string();
    // /dev/full opens normally and refuses what is written to it. A text as short as the version
    // may stay in a buffer until the last flush, so the failure can show as late as the program's
    // end and must still change the status.
    const Case cases[] = {
        {"a sweep on a full device",
         {"sweep", "--settings", settings},
         "/dev/full",
         "No space left on device"},
        {"params on a full device",
         {"params", "--settings", settings, "2"},
         "/dev/full",
         "No space left on device"},
        {"help on a full device", {"--help"}, "/dev/full", "No space left on device"},
        {"the version on a full device", {"--version"}, "/dev/full", "No space left on device"},
        {"a closed standard output",
         {"run", "--settings", settings, "2"},
         nullptr,
         "Bad file descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path errors = folder_.path() / "errors.txt";
        // Standard error is kept in a file of its own, since the message about standard output has
        // no other place to go.
        const Actions into_errors = AppendTo(STDERR_FILENO, errors, "");
        const pid_t pid = Start(c.arguments, [&](posix_spawn_file_actions_t& actions) {
            into_errors(actions);
            if (c.device != nullptr) {
                posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, c.device, O_WRONLY, 0);
            } else {
                // Closed after errors.txt is opened, so that no file opened by these actions takes
                // the free number 1. The program must likewise report the closed descriptor, and
                // not write its output into some file that came to have that number.
                posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
            }
        });
        EXPECT_EQ(Wait(pid), 1);
        // A sweep tells how it ended before the failure, as it would on a good day.
        EXPECT_EQ(ReadFile(errors), (c.arguments.front() == "sweep" ? kWorkedEnding : "") +
                                        "Cannot write standard output: " + c.reason + "\n");
        std::filesystem::remove(errors);
    }
}

}  // namespace
}  // namespace modal::testing
