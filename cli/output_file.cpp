#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "cli/exit_status.h"
#include "cli/signal_cleanup.h"
#include "cli/stream_path.h"
#include "cli/terminal_text.h"

namespace modal::cli {

class OutputDestination {
public:
    virtual ~OutputDestination() = default;

    /// Whether each piece goes at once rather than gathered first: a stream the log shares.
    virtual bool Shared() const { return false; }

    /// Takes the next bytes; why it could not, empty when it could.
    virtual std::string Write(std::string_view bytes) = 0;

    /// A name the whole output may be written through at once; empty where it has to come as
    /// bytes.
    virtual std::filesystem::path Name() const { return {}; }

    /// Makes the bytes taken the output; why that failed, empty on success.
    virtual std::string Commit() = 0;

    /// Gives the output up, leaving a file target as it was; a stream still takes the bytes
    /// `pending`. Why that failed, empty on success.
    virtual std::string Abandon(std::string_view pending) = 0;
};

namespace {

/// Bytes gathered before a write: few system calls, little memory.
constexpr std::size_t kBufferSize = 1 << 16;

std::string ErrnoText() {
    return std::strerror(errno);
}

void CloseIfOpen(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

/// A name that opens the file of a descriptor of this process afresh.
std::filesystem::path DescriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

std::filesystem::path FolderOf(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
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

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

/// A device, a FIFO or a standard stream: written in place as the bytes come.
class StreamDestination final : public OutputDestination {
public:
    /// `owned`: opened for this output, rather than a standard stream's own descriptor.
    StreamDestination(int fd, bool owned) : fd_(fd), owned_(owned) {}

    ~StreamDestination() override {
        if (owned_) {
            CloseIfOpen(fd_);
        }
    }

    StreamDestination(const StreamDestination&) = delete;
    StreamDestination& operator=(const StreamDestination&) = delete;

    bool Shared() const override { return !owned_; }

    std::string Write(std::string_view bytes) override {
        // A standard stream is shared with the log: each piece goes in its turn.
        if (!owned_ && fd_ == STDOUT_FILENO) {
            std::fflush(stdout);
        }
        if (WriteToDescriptor(fd_, bytes)) {
            return {};
        }
        if (errno == EPIPE) {
            EndOnBrokenPipe();
        }
        return ErrnoText();
    }

    std::string Commit() override {
        if (owned_ && close(std::exchange(fd_, -1)) != 0) {
            return ErrnoText();
        }
        return {};
    }

    std::string Abandon(std::string_view pending) override { return Write(pending); }

private:
    int fd_;
    bool owned_;
};

/// A regular file, or a name not yet taken: written into a file staged beside it and renamed
/// over it when complete.
class StagedDestination final : public OutputDestination {
public:
    /// `fd`: the staged file, without a name unless the file system gave it `name` from the
    /// start; `file`: what it replaces, a link's target rather than the link; `hidden_prefix`:
    /// the start of a hidden name beside it.
    StagedDestination(int fd, std::string name, std::filesystem::path file,
                      std::string hidden_prefix)
        : fd_(fd),
          name_(std::move(name)),
          file_(std::move(file)),
          hidden_prefix_(std::move(hidden_prefix)) {
        if (!name_.empty()) {
            guard_.emplace(name_);
        }
    }

    ~StagedDestination() override { Discard(); }

    StagedDestination(const StagedDestination&) = delete;
    StagedDestination& operator=(const StagedDestination&) = delete;

    /// Gives the staged file the permissions of `existing`, the file it replaces, and its owner
    /// where this user may; a new file's permissions when there is none. Why that failed, empty
    /// on success.
    std::string TakeOver(const struct stat* existing) const {
        if (existing != nullptr) {
            // Root replacing a user's file leaves it the user's; anyone else cannot, and need
            // not.
            (void)!fchown(fd_, existing->st_uid, existing->st_gid);
        }
        const mode_t mode =
            existing != nullptr ? static_cast<mode_t>(existing->st_mode & 07777) : NewFileMode();
        return fchmod(fd_, mode) == 0 ? std::string() : ErrnoText();
    }

    std::string Write(std::string_view bytes) override {
        return WriteToDescriptor(fd_, bytes) ? std::string() : ErrnoText();
    }

    std::filesystem::path Name() const override {
        return name_.empty() ? DescriptorPath(fd_) : std::filesystem::path(name_);
    }

    std::string Commit() override {
        std::string failure = Rename();
        if (!failure.empty()) {
            Discard();
            return failure;
        }
        name_.clear();
        guard_.reset();
        // The rename itself lasts once the folder is on disk; failing that is no reason to
        // call the output lost.
        int folder = open(FolderOf(file_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            fsync(folder);
            CloseIfOpen(folder);
        }
        return {};
    }

    std::string Abandon(std::string_view) override {
        Discard();
        return {};
    }

private:
    void Discard() {
        CloseIfOpen(fd_);
        if (!name_.empty()) {
            unlink(name_.c_str());
            name_.clear();
        }
        guard_.reset();
    }

    std::string Rename() {
        // On disk before it replaces anything: after a crash the target is the old file or the
        // new one, never a file the rename got to before its data did.
        if (fsync(fd_) != 0 || (name_.empty() && !GiveName()) ||
            close(std::exchange(fd_, -1)) != 0 || rename(name_.c_str(), file_.c_str()) != 0) {
            return ErrnoText();
        }
        return {};
    }

    /// Gives the file, made without a name, its hidden name beside the target.
    bool GiveName() {
        for (unsigned attempt = 0; attempt < 100; ++attempt) {
            std::string name = hidden_prefix_;
            name += std::to_string(getpid());
            name += '.';
            name += std::to_string(attempt);
            if (linkat(AT_FDCWD, DescriptorPath(fd_).c_str(), AT_FDCWD, name.c_str(),
                       AT_SYMLINK_FOLLOW) == 0) {
                name_ = name;
                guard_.emplace(name_);
                return true;
            }
            if (errno != EEXIST) {
                break;
            }
        }
        return false;
    }

    int fd_;
    std::string name_;  ///< the staged file's, once it has one
    std::filesystem::path file_;
    std::string hidden_prefix_;
    std::optional<StagedFileGuard> guard_;
};

/// A file that cannot be replaced whole: kept aside in the temporary folder and written over
/// the file in place when complete, as `>` writes it.
class InPlaceDestination final : public OutputDestination {
public:
    /// `target_fd`: the file, open for writing; `reason`: why it is not replaced, for the
    /// warning.
    InPlaceDestination(int target_fd, std::filesystem::path target, std::string reason)
        : target_fd_(target_fd), target_(std::move(target)), reason_(std::move(reason)) {}

    ~InPlaceDestination() override { CloseIfOpen(target_fd_); }

    InPlaceDestination(const InPlaceDestination&) = delete;
    InPlaceDestination& operator=(const InPlaceDestination&) = delete;

    const std::string& error() const { return kept_.error(); }

    std::string Write(std::string_view bytes) override {
        kept_.Append(bytes);
        return kept_.error();
    }

    std::string Commit() override {
        // Emptied, then written from the start.
        const bool copied = ftruncate(target_fd_, 0) == 0 &&
                            kept_.CopyTo([&](std::string_view bytes) {
                                return WriteToDescriptor(target_fd_, bytes);
                            }) &&
                            close(std::exchange(target_fd_, -1)) == 0;
        if (!copied) {
            return kept_.error().empty() ? ErrnoText() : kept_.error();
        }
        Warn(ShownPath(target_) +
             " could not be replaced whole, so it was written in place: " + reason_);
        return {};
    }

    std::string Abandon(std::string_view) override { return {}; }

private:
    int target_fd_;
    std::filesystem::path target_;
    std::string reason_;
    SpoolFile kept_;
};

struct Opened {
    std::unique_ptr<OutputDestination> destination;
    std::string error;  ///< why there is none
};

Opened Failed(std::string reason) {
    return {nullptr, std::move(reason)};
}

Opened InPlace(int target_fd, const std::filesystem::path& target, std::string reason) {
    auto destination = std::make_unique<InPlaceDestination>(target_fd, target, std::move(reason));
    if (!destination->error().empty()) {
        return Failed(destination->error());
    }
    return {std::move(destination), {}};
}

/// The destination `target` calls for (see OutputFile).
Opened OpenDestination(const std::filesystem::path& target) {
    if (target.empty()) {
        return Failed(std::strerror(ENOENT));
    }
    if (const std::optional<int> stream = StreamDescriptor(target)) {
        const int flags = fcntl(*stream, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
            return Failed(std::strerror(EBADF));
        }
        return {std::make_unique<StreamDestination>(*stream, false), {}};
    }
    // A symbolic link stays a link: what it leads to is written, in that file's own folder,
    // which is where a rename can be atomic.
    const std::filesystem::path file = ThroughLinks(target);
    if (file.empty()) {
        return Failed(ErrnoText());
    }

    struct stat existing {};

    const bool exists = stat(file.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) {
        return Failed(ErrnoText());  // a file where a folder should be, a folder out of reach
    }
    if (exists && S_ISDIR(existing.st_mode)) {
        return Failed("it is a folder");
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            return Failed(ErrnoText());
        }
        return {std::make_unique<StreamDestination>(fd, true), {}};
    }
    // A file this user may not write is refused, as `>` refuses it, however its folder is.
    int target_fd = -1;
    if (exists && (target_fd = open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY)) < 0) {
        return Failed(ErrnoText());
    }
    if (exists && existing.st_nlink > 1) {
        return InPlace(target_fd, target,
                       "its other names (hard links) would have kept the old contents");
    }
    const std::filesystem::path folder = FolderOf(file);
    // Hidden beside the target, so that one left by a crash is plainly not the output.
    std::string hidden_name = ".";
    hidden_name += file.filename().string();
    hidden_name += '.';
    const std::string hidden_prefix = (folder / hidden_name).string();
    // Without a name while it is written, which may take hours: nothing is left of it however
    // the program ends. It is named only to be renamed into place.
    std::string name;
    const int staged = OpenUnnamedFile(folder, hidden_prefix, &name);
    if (staged < 0) {
        const int refused = errno;
        if (!FolderRefuses(refused)) {
            CloseIfOpen(target_fd);
            return Failed(std::strerror(refused));
        }
        std::string folder_refuses = "the folder " + ShownPath(folder) + " takes no new file (" +
                                     std::strerror(refused) + ")";
        if (!exists) {
            return Failed(std::move(folder_refuses));
        }
        return InPlace(target_fd, target, std::move(folder_refuses));
    }
    CloseIfOpen(target_fd);
    auto destination =
        std::make_unique<StagedDestination>(staged, std::move(name), file, hidden_prefix);
    if (std::string failure = destination->TakeOver(exists ? &existing : nullptr);
        !failure.empty()) {
        return Failed(std::move(failure));
    }
    return {std::move(destination), {}};
}

}  // namespace

void OutputFile::WriteSpooled(SpoolFile& spool) {
    if (!spool.CopyTo([this](std::string_view bytes) {
            Write(bytes);
            return true;
        })) {
        Fail(spool.error());
    }
}

OutputFile::OutputFile(std::filesystem::path target) : target_(std::move(target)) {
    Opened opened = OpenDestination(target_);
    destination_ = std::move(opened.destination);
    if (!opened.error.empty()) {
        Fail(opened.error);
    }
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

bool OutputFile::Flush() {
    if (!buffer_.empty() && error_.empty()) {
        if (const std::string failure = destination_->Write(buffer_); !failure.empty()) {
            Fail(failure);
        }
    }
    buffer_.clear();
    return error_.empty();
}

void OutputFile::Write(std::string_view bytes) {
    if (!error_.empty() || done_) {
        return;
    }
    if (destination_->Shared()) {
        if (const std::string failure = destination_->Write(bytes); !failure.empty()) {
            Fail(failure);
        }
        return;
    }
    buffer_.append(bytes);
    if (buffer_.size() >= kBufferSize) {
        Flush();
    }
}

void OutputFile::Produce(const FileProducer& produce) {
    if (done_ || !Flush()) {
        return;
    }
    std::filesystem::path name = destination_->Name();
    // Anything that takes no file name is drawn into a file of its own, then written as any
    // other bytes.
    std::optional<SpoolFile> drawn;
    if (name.empty()) {
        drawn.emplace();
        if (!drawn->error().empty()) {
            Fail(drawn->error());
            return;
        }
        name = drawn->Name();
    }
    if (const std::string failure = produce(name); !failure.empty()) {
        // The producer only knows the name it was given; the user knows the target's.
        error_ = Replaced(failure, name.string(), ShownPath(target_));
    } else if (drawn && !drawn->CopyTo([&](std::string_view bytes) {
                   Write(bytes);
                   return error_.empty();
               })) {
        Fail(drawn->error());
    }
}

std::string OutputFile::Commit() {
    if (done_) {
        return error_;
    }
    Flush();
    done_ = true;
    if (error_.empty()) {
        if (const std::string failure = destination_->Commit(); !failure.empty()) {
            Fail(failure);
        }
    } else if (destination_ != nullptr) {
        destination_->Abandon({});
    }
    destination_.reset();
    return error_;
}

void OutputFile::Abandon() {
    if (done_) {
        return;
    }
    done_ = true;
    if (destination_ != nullptr) {
        if (const std::string failure = destination_->Abandon(error_.empty() ? buffer_ : "");
            !failure.empty()) {
            Fail(failure);
        }
    }
    buffer_.clear();
    destination_.reset();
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
