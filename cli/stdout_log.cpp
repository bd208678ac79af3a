#include "stdout_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "cli/signal_cleanup.h"

namespace modal::cli {
namespace {

/// The first failure of standard output, an errno value; 0 while there was none.
int g_stdout_error = 0;

void Check(bool written) {
    if (!written && errno == EPIPE) {
        EndOnBrokenPipe();
    }
    if (!written && g_stdout_error == 0) {
        g_stdout_error = errno != 0 ? errno : EIO;
    }
}

}  // namespace

void StdoutLog::AppendLine(std::string_view line) {
    progress_.Erase();
    lines.emplace_back(line);
    if (g_stdout_error != 0) {
        return;  // told once, at the end
    }
    errno = 0;
    Check(std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
          std::fputc('\n', stdout) != EOF);
    Check(std::fflush(stdout) == 0);  // a long sweep shows its progress as it goes
}

std::string FinishStandardOutput() {
    errno = 0;
    Check(std::fflush(stdout) == 0 && std::ferror(stdout) == 0);
    if (g_stdout_error == 0) {
        return {};
    }
    return std::string("Cannot write standard output: ") + std::strerror(g_stdout_error);
}

void ReserveStandardStreams() {
    // Opened in order, each takes the lowest free descriptor: the one that was missing.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            open("/dev/null", O_RDONLY);
        }
    }
}

}  // namespace modal::cli
