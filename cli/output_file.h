#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/signal_cleanup.h"

namespace modal::cli {

/// Writes a whole output into the file it is given by name and returns an error text, empty on
/// success: the picture module draws so.
using FileProducer = std::function<std::string(const std::filesystem::path& file)>;

/// One output of a command (--csv, --png, --json). It is opened before the command runs, so
/// that a path that cannot be written is told at once, and takes its bytes as they come:
/// - a file (or a name not yet taken) is written beside the target into a file without a name,
///   flushed to disk and renamed into place, through a hidden name, only when complete, so a
///   full disk or a stopped run leaves any previous file as it was and nothing beside it;
/// - a file in a folder that takes no new file is kept aside in an unnamed file and written
///   over the target in place when complete, with a warning;
/// - a device, a FIFO or a standard stream (/dev/stdout) is written in place as the bytes
///   come, a standard stream through the program's own descriptor, after what it holds.
/// The first failure is kept; later bytes are dropped.
class OutputFile {
public:
    explicit OutputFile(std::filesystem::path target);
    /// Abandons an output neither committed nor abandoned.
    ~OutputFile();

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// What keeps the output from being written, named with its target; empty while it can be.
    const std::string& error() const { return error_; }

    void Write(std::string_view bytes);

    /// Marks the output failed for `reason` (errno's text, say), unless it failed already.
    void Fail(std::string_view reason);

    /// Lets `produce` write the whole output through a file name of its own.
    void Produce(const FileProducer& produce);

    /// Completes the output: a staged file replaces the target, a file kept aside is copied
    /// over it. Returns the error text, empty on success.
    std::string Commit();

    /// Leaves a file target as it was; a stream keeps what it was given.
    void Abandon();

private:
    enum class Kind {
        kStaged,   ///< a temporary file beside the target, renamed over it
        kInPlace,  ///< an unnamed file, copied over the target at the end
        kStream,   ///< written as it comes
    };

    void Open();
    /// Gives the staged file, made without a name, its hidden name beside the target.
    void NameStagedFile();
    void RemoveStagedName();
    bool Flush();
    void FailWithErrno();
    void Close();

    std::filesystem::path target_;
    Kind kind_ = Kind::kStream;
    int fd_ = -1;                       ///< where the bytes go
    bool own_fd_ = true;                ///< false for a standard stream's descriptor
    int target_fd_ = -1;                ///< kInPlace: the target, opened at the start
    std::string hidden_prefix_;         ///< kStaged: the start of a hidden name beside the target
    std::filesystem::path staged_;      ///< kStaged: the staged file's name, once it has one
    std::filesystem::path renamed_to_;  ///< kStaged: the file a link points to, or the target
    std::optional<StagedFileGuard> guard_;
    std::string in_place_reason_;
    std::string buffer_;
    std::string error_;
    bool done_ = false;
};

/// A file with no name in the temporary folder, for bytes that wait for their turn; gone with
/// its descriptor, so that no way the program ends can leave it behind. -1 on failure (errno).
int OpenUnnamedFile();

/// Why OpenUnnamedFile failed, from errno, naming the temporary folder.
std::string UnnamedFileError();

/// Writes the whole of the file `from`, from its start, to `output`. False when reading failed
/// (errno).
bool CopyUnnamedFile(int from, OutputFile& output);

/// Writes all of `bytes` to `fd`; false on failure (errno).
bool WriteToDescriptor(int fd, std::string_view bytes);

/// The outputs a command was asked for, each opened before it runs.
struct CommandOutputs {
    CommandOutputs(const std::optional<std::filesystem::path>& csv_path,
                   const std::optional<std::filesystem::path>& png_path,
                   const std::optional<std::filesystem::path>& json_path);

    /// Why each output that cannot be written cannot, in the order csv, png, json.
    std::vector<std::string> Errors() const;

    std::optional<OutputFile> csv;
    std::optional<OutputFile> png;
    std::optional<OutputFile> json;
};

}  // namespace modal::cli
