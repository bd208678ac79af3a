#pragma once

#include <filesystem>

namespace modal::cli {

/// Removes a staged output file should the program be stopped by a signal (SIGINT, SIGTERM,
/// SIGHUP, SIGQUIT, or SIGPIPE once a reader has gone) before the file is renamed into place: a
/// stopped run leaves neither a partial target nor litter. A signal the caller chose to ignore
/// stays ignored. A folder of the program's own is removed so too, if it is empty by then. Holds
/// a few names at once; the program has at most three outputs and one folder.
class StagedFileGuard {
public:
    explicit StagedFileGuard(const std::filesystem::path& file);
    ~StagedFileGuard();

    StagedFileGuard(const StagedFileGuard&) = delete;
    StagedFileGuard& operator=(const StagedFileGuard&) = delete;

    /// The file has been renamed into place, or removed: nothing is left to remove.
    void Release();

private:
    int slot_ = -1;
};

/// Ends the program as a broken pipe ends any program, quietly and killed by SIGPIPE, after
/// removing what is staged, even where SIGPIPE was ignored and a write failed with EPIPE
/// instead: a reader that went away is no failure to report.
[[noreturn]] void EndOnBrokenPipe();

/// Tells the signal handler that a progress line stands on `fd` (-1: none), so that a stopped
/// sweep does not leave it on the terminal.
void SetProgressLineOnSignal(int fd);

}  // namespace modal::cli
