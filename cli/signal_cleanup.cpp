/*
 * Removes registered staged files and erases the progress line when a signal or a broken pipe ends
 * the process, then lets the signal's default action kill it. StagedFileGuard copies a path into a
 * free global slot and gives the slot back on release; CleanUp walks the slots still in use.
 */
#include "signal_cleanup.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <limits.h>
#include <unistd.h>

namespace modal::cli {
namespace {

// A signal handler may only use what is async-signal-safe: fixed buffers and lock-free atomics.
constexpr std::size_t kSlots = 8;
std::array<std::array<char, PATH_MAX>, kSlots> g_names{};
std::array<std::atomic<bool>, kSlots> g_used{};
std::atomic<int> g_progress_fd{-1};

constexpr char kEraseLine[] = "\r\x1b[K";

void CleanUp() {
    if (const int fd = g_progress_fd.load(); fd >= 0) {
        (void)!write(fd, kEraseLine, sizeof kEraseLine - 1);
    }
    for (std::size_t i = 0; i < kSlots; ++i) {
        // A folder is named there too; it goes only once empty.
        if (g_used[i].load() && unlink(g_names[i].data()) != 0) {
            rmdir(g_names[i].data());
        }
    }
}

extern "C" void CleanUpAndDie(int signal_number) {
    CleanUp();
    // With this handler still in place, the raise would run the cleanup again instead of ending
    // the process.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void InstallHandlers() {
    static const bool installed = [] {
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
            struct sigaction current {};
            if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
                std::signal(signal_number, CleanUpAndDie);
            }
        }
        return true;
    }();
    (void)installed;
}

}  // namespace

StagedFileGuard::StagedFileGuard(const std::filesystem::path& file) {
    InstallHandlers();
    const std::string& name = file.native();
    if (name.size() >= PATH_MAX) {
        return;  // no such file could have been made
    }
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (!g_used[i].load()) {
            // The name is complete, terminator included, before the flag is set: a signal between
            // the two steps sees an unused slot, not half a path.
            std::memcpy(g_names[i].data(), name.c_str(), name.size() + 1);
            g_used[i].store(true);
            slot_ = static_cast<int>(i);
            return;
        }
    }
}

StagedFileGuard::~StagedFileGuard() {
    Release();
}

void StagedFileGuard::Release() {
    // Resetting slot_ makes a second call harmless: the destructor cannot free a slot that another
    // guard took after an explicit Release.
    if (slot_ >= 0) {
        g_used[static_cast<std::size_t>(slot_)].store(false);
        slot_ = -1;
    }
}

void EndOnBrokenPipe() {
    CleanUp();
    std::signal(SIGPIPE, SIG_DFL);
    // A blocked SIGPIPE would stay pending and the raise would return, so it is unblocked first.
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
    std::raise(SIGPIPE);
    _exit(128 + SIGPIPE);  // only should SIGPIPE not end the process after all
}

void SetProgressLineOnSignal(int fd) {
    if (fd >= 0) {
        InstallHandlers();
    }
    g_progress_fd.store(fd);
}

}  // namespace modal::cli
