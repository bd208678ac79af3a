#include "atomic_file.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace modal::cli {
namespace {

std::string ErrorText(const std::filesystem::path& target, std::string_view reason) {
    return "Cannot write " + target.string() + ": " + std::string(reason);
}

std::string ErrnoText(const std::filesystem::path& target) {
    return ErrorText(target, std::strerror(errno));
}

/// Closes a descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}

    ~FileDescriptor() { Close(); }

    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }

    /// Closes now; false when closing reported an error (a late write failure, say).
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || close(fd) == 0;
    }

private:
    int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The temporary file being written, removed should the program be stopped by a signal before
// it is renamed: a killed run leaves neither a partial target nor litter. A fixed buffer, as a
// signal handler may only use what is async-signal-safe.
std::array<char, PATH_MAX> g_temporary{};
std::atomic<bool> g_temporary_set{false};

extern "C" void RemoveTemporaryAndDie(int signal_number) {
    if (g_temporary_set.load()) {
        unlink(g_temporary.data());
    }
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

/// Watches over one temporary file's name while it exists.
class TemporaryGuard {
public:
    explicit TemporaryGuard(const std::filesystem::path& file) : file_(file) {
        static const bool installed = [] {
            for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
                struct sigaction current {};
                // A signal the caller chose to ignore stays ignored.
                if (sigaction(signal_number, nullptr, &current) == 0 &&
                    current.sa_handler == SIG_DFL) {
                    std::signal(signal_number, RemoveTemporaryAndDie);
                }
            }
            return true;
        }();
        (void)installed;
        const std::string& name = file_.native();
        if (name.size() < g_temporary.size()) {
            std::memcpy(g_temporary.data(), name.c_str(), name.size() + 1);
            g_temporary_set.store(true);
        }
    }

    ~TemporaryGuard() {
        g_temporary_set.store(false);
        if (!kept_) {
            unlink(file_.c_str());
        }
    }

    TemporaryGuard(const TemporaryGuard&) = delete;
    TemporaryGuard& operator=(const TemporaryGuard&) = delete;

    /// The file has been renamed into place: nothing to remove.
    void Keep() { kept_ = true; }

private:
    std::filesystem::path file_;
    bool kept_ = false;
};

/// Creates an empty file from `pattern` (ending in XXXXXX), returning its descriptor.
int CreateTemporary(std::string& pattern) {
    return mkostemp(pattern.data(), O_CLOEXEC);
}

/// The permissions a file created now would get.
mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

/// Runs the producer on `temporary`, naming the target in its error text.
std::string Produce(const FileProducer& produce, const std::filesystem::path& temporary,
                    const std::filesystem::path& target) {
    std::string error = produce(temporary);
    // The producer only knows the temporary name; the user knows the target's.
    for (std::size_t at = error.find(temporary.string()); at != std::string::npos;
         at = error.find(temporary.string(), at + target.string().size())) {
        error.replace(at, temporary.string().size(), target.string());
    }
    return error;
}

/// A device or a FIFO: produced into a temporary file elsewhere, then copied in, every write
/// checked.
std::string WriteInPlace(const std::filesystem::path& target, const FileProducer& produce) {
    std::error_code ignored;
    std::string pattern =
        (std::filesystem::temp_directory_path(ignored) / "modal-synth-output-XXXXXX").string();
    FileDescriptor made(CreateTemporary(pattern));
    if (made.get() < 0) {
        return ErrnoText(target);
    }
    made.Close();
    const std::filesystem::path temporary = pattern;
    TemporaryGuard guard(temporary);
    if (std::string error = Produce(produce, temporary, target); !error.empty()) {
        return error;
    }
    FileDescriptor in(open(temporary.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        return ErrnoText(target);
    }
    FileDescriptor out(open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (out.get() < 0) {
        return ErrnoText(target);
    }
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t count = read(in.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return ErrnoText(target);
        }
        if (count == 0) {
            break;
        }
        if (!WriteAll(out.get(), {buffer.data(), static_cast<std::size_t>(count)})) {
            return ErrnoText(target);
        }
    }
    if (!out.Close()) {
        return ErrnoText(target);
    }
    return {};
}

}  // namespace

std::string WriteAtomically(const std::filesystem::path& target, const FileProducer& produce) {
    struct stat existing {};

    const bool exists = stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        return ErrorText(target, "it is a folder");
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        return WriteInPlace(target, produce);
    }

    // A symbolic link stays a link: its target is replaced, in the target's own folder, which
    // is where a rename can be atomic.
    std::error_code error;
    std::filesystem::path file = exists ? std::filesystem::canonical(target, error) : target;
    if (error) {
        return ErrorText(target, error.message());
    }
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    // Hidden beside the target, so that one left by a crash is plainly not the output.
    std::string name = ".";
    name += file.filename().string();
    name += ".XXXXXX";
    std::string pattern = (folder / name).string();
    FileDescriptor made(CreateTemporary(pattern));
    if (made.get() < 0) {
        return ErrnoText(target);
    }
    const std::filesystem::path temporary = pattern;
    TemporaryGuard guard(temporary);
    const mode_t mode = exists ? static_cast<mode_t>(existing.st_mode & 07777) : NewFileMode();
    if (exists) {
        // Root replacing a user's file leaves it the user's; anyone else cannot, and need not.
        (void)!fchown(made.get(), existing.st_uid, existing.st_gid);
    }
    if (fchmod(made.get(), mode) != 0 || !made.Close()) {
        return ErrnoText(target);
    }

    if (std::string produced = Produce(produce, temporary, target); !produced.empty()) {
        return produced;
    }
    // On disk before it replaces anything: after a crash the target is the old file or the
    // new one, never a file the rename got to before its data did.
    FileDescriptor written(open(temporary.c_str(), O_RDONLY | O_CLOEXEC));
    if (written.get() < 0 || fsync(written.get()) != 0 || !written.Close()) {
        return ErrnoText(target);
    }
    if (rename(temporary.c_str(), file.c_str()) != 0) {
        return ErrnoText(target);
    }
    guard.Keep();
    // The rename itself lasts once the folder is on disk; failing that is no reason to call
    // the output lost.
    FileDescriptor directory(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) {
        fsync(directory.get());
    }
    return {};
}

std::string WriteBytesAtomically(const std::filesystem::path& target, std::string_view bytes) {
    return WriteAtomically(target, [&](const std::filesystem::path& file) -> std::string {
        FileDescriptor out(open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        if (out.get() < 0 || !WriteAll(out.get(), bytes) || !out.Close()) {
            return ErrnoText(file);
        }
        return {};
    });
}

}  // namespace modal::cli
