#include "progress.h"

#include <string>
#include <sys/ioctl.h>  // TIOCGWINSZ
#include <unistd.h>     // isatty, write

#include "cli/signal_cleanup.h"
#include "engine/settings/message_log.h"
#include "engine/sweep/sweep_progress.h"

namespace modal::cli {
namespace {

/// A sweep shorter than this shows no progress at all.
constexpr std::chrono::milliseconds kQuietStart{500};
/// The line is redrawn at most this often.
constexpr std::chrono::milliseconds kRedrawInterval{100};

/// Back to the start of the line and erase it: the line never scrolls the terminal.
constexpr const char* kEraseLine = "\r\x1b[K";

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written <= 0) {
            return;  // a terminal that takes no output gets no progress
        }
        done += static_cast<std::size_t>(written);
    }
}

/// The terminal's width in columns; 0 when it does not say.
std::size_t TerminalColumns(int fd) {
    winsize size{};
    return ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

}  // namespace

std::string CutToColumns(std::string_view line, std::size_t columns) {
    // Every character of the line takes one column: it is Cyrillic, digits and signs.
    std::size_t taken = 0;
    for (std::size_t at = 0; at < line.size(); ++at) {
        const bool starts_character = (static_cast<unsigned char>(line[at]) & 0xC0) != 0x80;
        if (starts_character && ++taken > columns) {
            return std::string(line.substr(0, at));
        }
    }
    return std::string(line);
}

ProgressLine::ProgressLine(int fd)
    : fd_(fd), terminal_(isatty(fd) == 1), start_(Clock::now()), last_shown_(start_) {}

void ProgressLine::Show(float alfa, float alfa1, float alfa2, std::int64_t runs) {
    if (!terminal_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (now - start_ < kQuietStart || now - last_shown_ < kRedrawInterval) {
        return;
    }
    last_shown_ = now;
    shown_ = true;
    const std::chrono::duration<double> elapsed = now - start_;
    const SweepProgress progress = SweepProgressAt(alfa, alfa1, alfa2, elapsed);
    std::string line =
        prefix_ + FormatLine("alfa=%.3f из [%.3f; %.3f) %3.0f%%, расчетов %lld, %.1f сек",
                             static_cast<double>(alfa), static_cast<double>(alfa1),
                             static_cast<double>(alfa2), 100.0 * progress.done,
                             static_cast<long long>(runs), elapsed.count());
    if (progress.left) {
        line += FormatLine(", осталось %.0f сек", progress.left->count());
    }
    // A wrapped line could not be erased and would scroll at every redraw; the last column is
    // left free, as a character there wraps on some terminals.
    const std::size_t columns = TerminalColumns(fd_);
    SetProgressLineOnSignal(fd_);
    WriteAll(fd_, kEraseLine + (columns > 1 ? CutToColumns(line, columns - 1) : line));
}

void ProgressLine::Erase() {
    if (shown_) {
        WriteAll(fd_, kEraseLine);
        SetProgressLineOnSignal(-1);
        shown_ = false;
    }
}

}  // namespace modal::cli
