/*
 * Keeps bytes in a nameless temporary file and hands them back on request. SpoolFile gathers
 * appended bytes in memory, writes them out in blocks of at least 65536, and flushes before it
 * reads so that the file holds everything. The first error stays: later appends are dropped, and
 * Read and CopyTo return false. The free functions open the file and loop over partial or
 * interrupted transfers, leaving the reason for a failure in errno.
 */
#include "spool_file.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include "cli/terminal_text.h"

namespace modal::cli {
namespace {

/// Bytes gathered before a write, and read at a time: few system calls, little memory.
constexpr std::size_t kBlockSize = 1 << 16;

}  // namespace

std::filesystem::path TemporaryFolder() {
    // A TMPDIR that is no folder is told as such when a file cannot be made there.
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

int OpenUnnamedFile(const std::filesystem::path& folder, const std::string& prefix,
                    std::string* name) {
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // EISDIR: a kernel without unnamed files; EOPNOTSUPP: a file system without them; EINVAL:
    // a file system that refuses the flag outright.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return fd;
    }
    // mkostemp replaces the six X's in place, so afterwards this string is the real name, to be
    // returned or unlinked.
    std::string pattern = prefix + "XXXXXX";
    const int made = mkostemp(pattern.data(), O_CLOEXEC);
    if (made >= 0) {
        if (name != nullptr) {
            *name = pattern;
        } else {
            // The open descriptor keeps the file alive without its name; the space is freed when
            // it is closed.
            unlink(pattern.c_str());
        }
    }
    return made;
}

int OpenUnnamedFile() {
    const std::filesystem::path folder = TemporaryFolder();
    return OpenUnnamedFile(folder, (folder / "modal-synth-").string());
}

std::string UnnamedFileError() {
    // errno is read first, since building the rest of the text may change it.
    std::string text = std::strerror(errno);
    text += " (in the temporary folder ";
    text += ShownPath(TemporaryFolder());
    text += ')';
    return text;
}

bool WriteToDescriptor(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write may take fewer bytes than offered: 40000 taken of 65536 leaves 25536 for the next
        // round.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool ReadFromStart(int fd, const std::function<bool(std::string_view)>& sink) {
    std::array<char, kBlockSize> block{};
    for (off_t offset = 0;;) {
        // pread leaves the descriptor's own position alone, so reading back does not disturb where
        // the next append is written.
        const ssize_t count = pread(fd, block.data(), block.size(), offset);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return count == 0;
        }
        if (!sink(std::string_view(block.data(), static_cast<std::size_t>(count)))) {
            return false;
        }
        offset += count;
    }
}

// A failed open still yields an object, with its error set; Append and Flush check that error
// before they use the descriptor.
SpoolFile::SpoolFile() : fd_(OpenUnnamedFile()) {
    if (fd_ < 0) {
        FailWithErrno();
    }
}

SpoolFile::~SpoolFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void SpoolFile::FailWithErrno() {
    if (error_.empty()) {
        error_ = UnnamedFileError();
    }
}

void SpoolFile::Append(std::string_view bytes) {
    if (!error_.empty()) {
        return;
    }
    buffer_.append(bytes);
    // Counts bytes still in the buffer too, so size() does not depend on when a flush happens.
    size_ += bytes.size();
    if (buffer_.size() >= kBlockSize) {
        Flush();
    }
}

bool SpoolFile::Flush() {
    if (!buffer_.empty() && error_.empty() && !WriteToDescriptor(fd_, buffer_)) {
        FailWithErrno();
    }
    // Emptied even after a failure: part of it may already be in the file, and the kept error
    // rules out a retry.
    buffer_.clear();
    return error_.empty();
}

bool SpoolFile::Read(std::uint64_t offset, std::span<char> into) {
    if (!Flush()) {
        return false;
    }
    // Subtracting after the first test avoids an overflow that offset plus length could cause.
    // With 10 bytes kept, 3 from offset 8 are refused, as only 2 remain.
    if (offset > size_ || into.size() > size_ - offset) {
        errno = EIO;  // more than was ever appended
        FailWithErrno();
        return false;
    }
    for (std::size_t done = 0; done < into.size();) {
        const ssize_t got =
            pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                errno = EIO;  // the file is shorter than what was written to it
            }
            FailWithErrno();
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool SpoolFile::CopyTo(const std::function<bool(std::string_view)>& sink) {
    if (!Flush()) {
        return false;
    }
    bool stopped = false;
    const bool copied = ReadFromStart(fd_, [&](std::string_view bytes) {
        // ReadFromStart returns false for a refusing sink as well as for a failed read; this flag
        // keeps a mere stop from being recorded as an error.
        stopped = !sink(bytes);
        return !stopped;
    });
    if (!copied && !stopped) {
        FailWithErrno();
    }
    return copied;
}

void SpoolFile::Clear() {
    buffer_.clear();
    size_ = 0;
    if (error_.empty() && ftruncate(fd_, 0) != 0) {
        FailWithErrno();
    }
}

// Bytes written through this name are not counted in size_, which bounds Read, while CopyTo goes
// on to the end of the file.
std::filesystem::path SpoolFile::Name() const {
    return "/proc/self/fd/" + std::to_string(fd_);
}

}  // namespace modal::cli
