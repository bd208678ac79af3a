#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace modal::cli {

/// $TMPDIR, or /tmp: where bytes wait for their turn.
std::filesystem::path TemporaryFolder();

/// Opens a new file without a name in `folder` for reading and writing, mode 0600, so that no
/// way the program ends can leave it behind. On a file system without such files it is made
/// under a name that begins with `prefix` (a path in `folder`): that name is removed at once,
/// or, when `name` is given, kept there for the caller to remove. -1 on failure (errno).
int OpenUnnamedFile(const std::filesystem::path& folder, const std::string& prefix,
                    std::string* name = nullptr);

/// The same, in the temporary folder, the name removed at once.
int OpenUnnamedFile();

/// Why a file in the temporary folder failed, from errno, naming the folder.
std::string UnnamedFileError();

/// Writes all of `bytes` to `fd`; false on failure (errno).
bool WriteToDescriptor(int fd, std::string_view bytes);

/// Hands the bytes of the file open on `fd`, from its start, to `sink` piece by piece; `sink`
/// returns false to stop. False when reading failed (errno) or the sink stopped.
bool ReadFromStart(int fd, const std::function<bool(std::string_view)>& sink);

/// Bytes kept aside in a file without a name in the temporary folder until their turn comes:
/// appended as they come, read back from any place, gone with the object. Memory does not grow
/// with their number. The first failure is kept, the temporary folder named in it, and ends
/// the file's use: a reader is never handed bytes that were not all written.
class SpoolFile {
public:
    SpoolFile();
    ~SpoolFile();

    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    /// Why the bytes cannot be kept or read back (errno's text, the temporary folder named);
    /// empty while they can.
    const std::string& error() const { return error_; }

    void Append(std::string_view bytes);

    /// How many bytes were appended since the file was made or cleared.
    std::uint64_t size() const { return size_; }

    /// Fills `into` with the bytes from `offset` on; false, with the error kept, unless every
    /// one of them was appended and could be read.
    bool Read(std::uint64_t offset, std::span<char> into);

    /// Hands the file's bytes, from its start, to `sink` piece by piece; `sink` returns false
    /// to stop. False when reading failed (the error kept) or the sink stopped.
    bool CopyTo(const std::function<bool(std::string_view)>& sink);

    /// Forgets every byte.
    void Clear();

    /// A name that opens the file afresh, for a writer that wants a file name of its own: what
    /// it writes there is read back by CopyTo.
    std::filesystem::path Name() const;

private:
    bool Flush();
    /// Keeps UnnamedFileError() as the failure, unless one is kept already.
    void FailWithErrno();

    int fd_ = -1;
    std::string buffer_;  ///< appended, not yet written
    std::uint64_t size_ = 0;
    std::string error_;
};

}  // namespace modal::cli
