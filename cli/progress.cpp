#include "progress.h"

#include <algorithm>
#include <string>
#include <unistd.h>  // isatty, write

#include "engine/settings/message_log.h"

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

}  // namespace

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
    const double span = static_cast<double>(alfa2) - static_cast<double>(alfa1);
    const double done =
        span > 0.0 ? (static_cast<double>(alfa) - static_cast<double>(alfa1)) / span : 0.0;
    const std::chrono::duration<double> elapsed = now - start_;
    // Short enough for any terminal's width: a wrapped line would scroll at every redraw.
    WriteAll(fd_,
             kEraseLine + FormatLine("alfa=%.3f из [%.3f; %.3f) %3.0f%%, расчетов %lld, %.1f сек",
                                     static_cast<double>(alfa), static_cast<double>(alfa1),
                                     static_cast<double>(alfa2), 100.0 * std::clamp(done, 0.0, 1.0),
                                     static_cast<long long>(runs), elapsed.count()));
}

void ProgressLine::Erase() {
    if (shown_) {
        WriteAll(fd_, kEraseLine);
        shown_ = false;
    }
}

}  // namespace modal::cli
