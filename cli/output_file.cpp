#include "output_file.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/exit_status.h"
#include "cli/stream_path.h"
#include "cli/terminal_text.h"

namespace modal::cli {
namespace {

/// Bytes gathered before a write: few system calls, little memory.
constexpr std::size_t kBufferSize = 1 << 16;

}  // namespace

bool WriteToDescriptor(int fd, std::string_view bytes) {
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

namespace {

/// Hands the bytes of `from`, from its start, to `sink` (which returns false to stop). False
/// when reading failed or the sink stopped.
template <class Sink>
bool CopyFrom(int from, Sink sink) {
    if (lseek(from, 0, SEEK_SET) != 0) {
        return false;
    }
    std::array<char, kBufferSize> block{};
    for (;;) {
        const ssize_t count = read(from, block.data(), block.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return count == 0;
        }
        if (!sink(std::string_view(block.data(), static_cast<std::size_t>(count)))) {
            return false;
        }
    }
}

/// The permissions a file created now would get.
mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

/// A file the folder refuses to take: the user may still write the file itself.
bool FolderRefuses(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

void CloseIfOpen(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

/// $TMPDIR, or /tmp; a TMPDIR that is no folder is told as such when a file cannot be made there.
std::filesystem::path TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

/// A name that opens the file of a descriptor of this process afresh.
std::filesystem::path DescriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

int OpenUnnamedFile() {
    const std::filesystem::path folder = TemporaryFolder();
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return fd;
    }
    // A file system without unnamed files: the name goes the moment the file is made.
    std::string pattern = (folder / "modal-synth-XXXXXX").string();
    const int made = mkostemp(pattern.data(), O_CLOEXEC);
    if (made >= 0) {
        unlink(pattern.c_str());
    }
    return made;
}

std::string UnnamedFileError() {
    std::string text = std::strerror(errno);
    text += " (in the temporary folder ";
    text += ShownPath(TemporaryFolder());
    text += ')';
    return text;
}

bool CopyUnnamedFile(int from, OutputFile& output) {
    return CopyFrom(from, [&](std::string_view bytes) {
        output.Write(bytes);
        return true;
    });
}

OutputFile::OutputFile(std::filesystem::path target) : target_(std::move(target)) {
    Open();
}

OutputFile::~OutputFile() {
    if (!done_) {
        Abandon();
    }
}

void OutputFile::Fail(std::string_view reason) {
    if (error_.empty()) {
        error_ = "Cannot write " + ShownPath(target_) + ": " + std::string(reason);
    }
}

void OutputFile::FailWithErrno() {
    if (errno == EPIPE) {
        EndOnBrokenPipe();
    }
    Fail(std::strerror(errno));
}

void OutputFile::Open() {
    if (target_.empty()) {
        errno = ENOENT;
        FailWithErrno();
        return;
    }
    if (const std::optional<int> stream = StreamDescriptor(target_)) {
        const int flags = fcntl(*stream, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
            errno = EBADF;
            FailWithErrno();
            return;
        }
        fd_ = *stream;
        own_fd_ = false;
        return;
    }

    struct stat existing {};

    const bool exists = stat(target_.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) {
        FailWithErrno();  // a file where a folder should be, a folder out of reach
        return;
    }
    if (exists && S_ISDIR(existing.st_mode)) {
        Fail("it is a folder");
        return;
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) {
            FailWithErrno();
        }
        return;
    }

    // A symbolic link stays a link: its target is replaced, in the target's own folder, which
    // is where a rename can be atomic.
    std::error_code error;
    renamed_to_ = exists ? std::filesystem::canonical(target_, error) : target_;
    if (error) {
        Fail(error.message());
        return;
    }
    const std::filesystem::path folder =
        renamed_to_.has_parent_path() ? renamed_to_.parent_path() : std::filesystem::path(".");
    // Hidden beside the target, so that one left by a crash is plainly not the output.
    std::string name = ".";
    name += renamed_to_.filename().string();
    name += '.';
    hidden_prefix_ = (folder / name).string();
    // Without a name while it is written, which may take hours: nothing is left of it however
    // the program ends. It is named only to be renamed into place.
    int made = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (made < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
        // A file system without unnamed files: named from the start, and removed on a signal.
        std::string pattern = hidden_prefix_ + "XXXXXX";
        made = mkostemp(pattern.data(), O_CLOEXEC);
        if (made >= 0) {
            staged_ = pattern;
            guard_.emplace(staged_);
        }
    }
    if (made < 0) {
        const int refused = errno;
        const std::string folder_refuses = "the folder " + ShownPath(folder) +
                                           " takes no new file (" + std::strerror(refused) + ")";
        if (!FolderRefuses(refused)) {
            FailWithErrno();
        } else if (!exists) {
            Fail(folder_refuses);
        } else if ((target_fd_ = open(renamed_to_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY)) < 0) {
            Fail(std::string(std::strerror(errno)) + ", and " + folder_refuses);
        } else if ((fd_ = OpenUnnamedFile()) < 0) {
            Fail(UnnamedFileError());
        } else {
            kind_ = Kind::kInPlace;
            in_place_reason_ = folder_refuses;
        }
        return;
    }
    kind_ = Kind::kStaged;
    fd_ = made;
    const mode_t mode = exists ? static_cast<mode_t>(existing.st_mode & 07777) : NewFileMode();
    if (exists) {
        // Root replacing a user's file leaves it the user's; anyone else cannot, and need not.
        (void)!fchown(fd_, existing.st_uid, existing.st_gid);
    }
    if (fchmod(fd_, mode) != 0) {
        FailWithErrno();
    }
}

bool OutputFile::Flush() {
    if (!buffer_.empty() && error_.empty() && !WriteToDescriptor(fd_, buffer_)) {
        FailWithErrno();
    }
    buffer_.clear();
    return error_.empty();
}

void OutputFile::Write(std::string_view bytes) {
    if (!error_.empty() || done_) {
        return;
    }
    if (!own_fd_) {
        // A standard stream is shared with the log: each piece goes at once, in its turn.
        if (fd_ == STDOUT_FILENO) {
            std::fflush(stdout);
        }
        if (!WriteToDescriptor(fd_, bytes)) {
            FailWithErrno();
        }
        return;
    }
    buffer_.append(bytes);
    if (buffer_.size() >= kBufferSize) {
        Flush();
    }
}

void OutputFile::Produce(const FileProducer& produce) {
    if (!error_.empty() || done_) {
        return;
    }
    if (kind_ == Kind::kStaged) {
        Flush();
        const std::filesystem::path staged = staged_.empty() ? DescriptorPath(fd_) : staged_;
        if (const std::string failure = produce(staged); !failure.empty()) {
            // The producer only knows the temporary name; the user knows the target's.
            error_ = Replaced(failure, staged.string(), ShownPath(target_));
        }
        return;
    }
    // Anything else is drawn into a file of no name, then written as any other bytes.
    int drawn = OpenUnnamedFile();
    if (drawn < 0) {
        Fail(UnnamedFileError());
        return;
    }
    const std::filesystem::path name = DescriptorPath(drawn);
    if (const std::string failure = produce(name); !failure.empty()) {
        error_ = Replaced(failure, name.string(), ShownPath(target_));
    } else if (!CopyUnnamedFile(drawn, *this)) {
        FailWithErrno();
    }
    CloseIfOpen(drawn);
}

void OutputFile::NameStagedFile() {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string name = hidden_prefix_;
        name += std::to_string(getpid());
        name += '.';
        name += std::to_string(attempt);
        if (linkat(AT_FDCWD, DescriptorPath(fd_).c_str(), AT_FDCWD, name.c_str(),
                   AT_SYMLINK_FOLLOW) == 0) {
            staged_ = name;
            guard_.emplace(staged_);
            return;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    FailWithErrno();
}

void OutputFile::RemoveStagedName() {
    if (!staged_.empty()) {
        unlink(staged_.c_str());
        staged_.clear();
    }
    guard_.reset();
}

void OutputFile::Close() {
    if (own_fd_) {
        CloseIfOpen(fd_);
    }
    CloseIfOpen(target_fd_);
}

std::string OutputFile::Commit() {
    if (done_) {
        return error_;
    }
    Flush();
    done_ = true;
    switch (kind_) {
        case Kind::kStream:
            if (own_fd_ && close(fd_) != 0) {
                FailWithErrno();
            }
            fd_ = -1;
            break;
        case Kind::kStaged:
            // On disk before it replaces anything: after a crash the target is the old file
            // or the new one, never a file the rename got to before its data did.
            if (error_.empty() && fsync(fd_) != 0) {
                FailWithErrno();
            }
            if (error_.empty() && staged_.empty()) {
                NameStagedFile();
            }
            if (close(fd_) != 0) {
                FailWithErrno();
            }
            fd_ = -1;
            if (error_.empty() && rename(staged_.c_str(), renamed_to_.c_str()) != 0) {
                FailWithErrno();
            }
            if (!error_.empty()) {
                RemoveStagedName();
            } else {
                // The rename itself lasts once the folder is on disk; failing that is no
                // reason to call the output lost.
                const std::filesystem::path folder = renamed_to_.has_parent_path()
                                                         ? renamed_to_.parent_path()
                                                         : std::filesystem::path(".");
                int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (directory >= 0) {
                    fsync(directory);
                    CloseIfOpen(directory);
                }
            }
            guard_.reset();
            staged_.clear();
            break;
        case Kind::kInPlace:
            if (error_.empty()) {
                // As the shell's > writes it: emptied, then written from the start.
                const bool copied = ftruncate(target_fd_, 0) == 0 &&
                                    CopyFrom(fd_,
                                             [&](std::string_view bytes) {
                                                 return WriteToDescriptor(target_fd_, bytes);
                                             }) &&
                                    close(target_fd_) == 0;
                target_fd_ = -1;
                if (!copied) {
                    FailWithErrno();
                } else {
                    Warn(ShownPath(target_) +
                         " could not be replaced whole, so it was written in place: " +
                         in_place_reason_);
                }
            }
            break;
    }
    Close();
    return error_;
}

void OutputFile::Abandon() {
    if (done_) {
        return;
    }
    done_ = true;
    if (kind_ == Kind::kStream) {
        Flush();
    }
    if (kind_ == Kind::kStaged) {
        CloseIfOpen(fd_);
        RemoveStagedName();
    }
    buffer_.clear();
    Close();
}

CommandOutputs::CommandOutputs(const std::optional<std::filesystem::path>& csv_path,
                               const std::optional<std::filesystem::path>& png_path,
                               const std::optional<std::filesystem::path>& json_path) {
    for (const auto& [path, output] :
         {std::pair{&csv_path, &csv}, std::pair{&png_path, &png}, std::pair{&json_path, &json}}) {
        if (*path) {
            output->emplace(**path);
        }
    }
}

std::vector<std::string> CommandOutputs::Errors() const {
    std::vector<std::string> errors;
    for (const std::optional<OutputFile>* output : {&csv, &png, &json}) {
        if (*output && !(*output)->error().empty()) {
            errors.push_back((*output)->error());
        }
    }
    return errors;
}

}  // namespace modal::cli
