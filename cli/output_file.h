#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/spool_file.h"

namespace modal::cli {

/// Writes a whole output into the file it is given by name and returns an error text, empty on
/// success: the picture module draws so.
using FileProducer = std::function<std::string(const std::filesystem::path& file)>;

/// Where an output's bytes go until it is complete, and how they then become the output: one
/// of the three ways OutputFile describes.
class OutputDestination;

/// One output of a command (--csv, --png, --json), written as the shell's `>` would write it,
/// through symbolic links and only where `>` may write. It is opened before the command runs,
/// so that a path that cannot be written is told at once, and takes its bytes as they come:
/// - a file (or a name not yet taken) is written beside the target into a file without a name,
///   flushed to disk and renamed into place, through a hidden name, only when complete, so a
///   full disk or a stopped run leaves any previous file as it was and nothing beside it;
/// - a file in a folder that takes no new file, or one with other names (hard links), which a
///   new file would part from it, is kept aside in an unnamed file and written over the target
///   in place when complete, with a warning;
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

    /// Writes every byte `spool` holds; a spool that lost its bytes fails the output with its
    /// reason.
    void WriteSpooled(SpoolFile& spool);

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
    bool Flush();

    std::filesystem::path target_;
    std::unique_ptr<OutputDestination> destination_;  ///< none once the output failed to open
    std::string buffer_;
    std::string error_;
    bool done_ = false;
};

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
