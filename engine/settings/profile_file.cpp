#include "engine/settings/profile_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/settings/utf16_text.h"

namespace modal {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

void AppendLower(std::string& out, std::string_view text) {
    for (const char c : text) {
        out.push_back(AsciiLower(c));
    }
}

std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

/// Closes a descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}

    ~FileDescriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }

private:
    int fd_;
};

/// Splits the streamed bytes of a file into lines of text, handing each to the profile as soon
/// as it is complete, so that only one line and the kept keys are ever held. The bytes are
/// UTF-8, with or without a byte-order mark, unless a UTF-16 byte-order mark begins them.
class LineSplitter {
public:
    explicit LineSplitter(ProfileFile& profile, void (ProfileFile::*add_line)(std::string_view))
        : profile_(profile), add_line_(add_line) {}

    void Feed(std::string_view bytes) {
        if (encoding_known_) {
            Take(bytes);
        } else if (head_.empty() && bytes.size() >= kByteOrderMark.size()) {
            Take(SkipByteOrderMark(bytes));
        } else {
            // The first bytes came in pieces too small to tell the encoding by.
            head_.append(bytes);
            if (head_.size() >= kByteOrderMark.size()) {
                const std::string head = std::move(head_);
                Take(SkipByteOrderMark(head));
            }
        }
    }

    void Finish() {
        if (!encoding_known_) {
            const std::string head = std::move(head_);
            Take(SkipByteOrderMark(head));
        }
        if (utf16_) {
            decoded_.clear();
            utf16_->Finish(decoded_);
            Split(decoded_);
        }
        if (!overlong_ && !pending_.empty()) {
            (profile_.*add_line_)(pending_);
        }
        pending_.clear();
    }

private:
    /// Chooses the encoding by the byte-order mark that begins `bytes`, and drops the mark.
    std::string_view SkipByteOrderMark(std::string_view bytes) {
        encoding_known_ = true;
        if (bytes.starts_with(kByteOrderMark)) {
            bytes.remove_prefix(kByteOrderMark.size());
        } else if (bytes.starts_with(kUtf16LittleEndianMark)) {
            utf16_.emplace(false);
            bytes.remove_prefix(kUtf16LittleEndianMark.size());
        } else if (bytes.starts_with(kUtf16BigEndianMark)) {
            utf16_.emplace(true);
            bytes.remove_prefix(kUtf16BigEndianMark.size());
        }
        return bytes;
    }

    void Take(std::string_view bytes) {
        if (!utf16_) {
            Split(bytes);
            return;
        }
        decoded_.clear();
        utf16_->Feed(bytes, decoded_);
        Split(decoded_);
    }

    void Split(std::string_view text) {
        for (;;) {
            const std::size_t end = text.find('\n');
            const bool complete = end != std::string_view::npos;
            const std::string_view piece = text.substr(0, end);
            if (overlong_ || pending_.size() + piece.size() > ProfileFile::kMaxLineLength) {
                // Nothing a reader asks for is that long: the line is dropped as it streams by,
                // so that a huge file holds no more memory than a small one.
                overlong_ = true;
                pending_.clear();
            } else if (complete && pending_.empty()) {
                (profile_.*add_line_)(piece);
            } else {
                pending_.append(piece);
                if (complete) {
                    (profile_.*add_line_)(pending_);
                }
            }
            if (!complete) {
                return;
            }
            pending_.clear();
            overlong_ = false;
            text.remove_prefix(end + 1);
        }
    }

    ProfileFile& profile_;
    void (ProfileFile::*add_line_)(std::string_view);
    bool encoding_known_ = false;
    std::string head_;  ///< the first bytes, while too few to tell the encoding by
    std::optional<Utf16ToUtf8> utf16_;
    std::string decoded_;    ///< the UTF-8 text of the piece being fed, for a UTF-16 file
    std::string pending_;    ///< the start of a line whose break is still to come
    bool overlong_ = false;  ///< the line streaming by is longer than any line kept
};

}  // namespace

ProfileFile ProfileFile::Load(const std::filesystem::path& path, std::string* problem,
                              std::span<const KeyName> wanted) {
    const auto fail = [&](std::string why) {
        if (problem != nullptr) {
            *problem = std::move(why);
        }
        return ProfileFile{};
    };
    if (problem != nullptr) {
        problem->clear();
    }

    // Only a regular file is read: a device such as /dev/zero would never end, and opening a
    // FIFO without a writer would block. The path is looked at before it is opened (opening
    // some devices has effects of its own), and what was opened is looked at again; the
    // non-blocking open never waits for a FIFO's writer should one appear in between.
    struct stat info {};

    if (stat(path.c_str(), &info) != 0) {
        return fail(std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return fail(S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file");
    }
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        return fail(std::strerror(errno));
    }
    if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return fail("it is not a regular file");
    }

    ProfileFile profile;
    profile.Want(wanted);
    LineSplitter lines(profile, &ProfileFile::AddLine);
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t count = read(file.get(), buffer.data(), buffer.size());
        if (count == 0) {
            break;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A read error part-way through reads as no file at all: half a file would mix
            // the values it got to with defaults for the rest.
            return fail(std::strerror(errno));
        }
        lines.Feed({buffer.data(), static_cast<std::size_t>(count)});
    }
    lines.Finish();
    return profile;
}

ProfileFile ProfileFile::Parse(std::string_view text, std::span<const KeyName> wanted) {
    ProfileFile profile;
    profile.Want(wanted);
    LineSplitter lines(profile, &ProfileFile::AddLine);
    lines.Feed(text);
    lines.Finish();
    return profile;
}

void ProfileFile::Want(std::span<const KeyName> wanted) {
    for (const KeyName& name : wanted) {
        std::string lookup;
        AppendLower(lookup, name.section);
        wanted_sections_.insert(lookup);
        lookup.push_back('\n');
        AppendLower(lookup, name.key);
        wanted_keys_.insert(std::move(lookup));
    }
}

void ProfileFile::AddLine(std::string_view raw_line) {
    const std::string_view line = Trim(raw_line);
    if (line.starts_with('[')) {
        holds_entries_ = true;
        const std::string_view name = Trim(line.substr(1, line.find(']') - 1));
        section_key_prefix_.clear();
        AppendLower(section_key_prefix_, name);
        // A section named again later adds nothing: its keys could never be reached.
        in_counted_section_ =
            (wanted_sections_.empty() || wanted_sections_.contains(section_key_prefix_)) &&
            sections_.insert(section_key_prefix_).second;
        section_key_prefix_.push_back('\n');
        return;
    }
    const std::size_t equals = line.find('=');
    holds_entries_ = holds_entries_ || equals != std::string_view::npos;
    if (equals == std::string_view::npos || !in_counted_section_) {
        return;  // not a key, a key before any section, or one in a repeated section
    }
    std::string lookup = section_key_prefix_;
    AppendLower(lookup, NameText(line.substr(0, equals)));
    // Only the first occurrence of a key counts; later ones are not kept.
    if ((!wanted_keys_.empty() && !wanted_keys_.contains(lookup)) || values_.contains(lookup)) {
        return;
    }
    const std::string_view raw = line.substr(equals + 1);
    values_.emplace(std::move(lookup), Value{std::string(ValueText(raw)), ValueLength(raw)});
}

bool ProfileFile::SameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

std::string_view ProfileFile::NameText(std::string_view raw) {
    return Trim(raw);
}

std::string_view ProfileFile::ValueText(std::string_view raw) {
    return Unquote(Trim(raw)).substr(0, kMaxValueLength);
}

std::size_t ProfileFile::ValueLength(std::string_view raw) {
    return Unquote(Trim(raw)).size();
}

ProfileFile::Value ProfileFile::ReadValue(std::string_view section, std::string_view key) const {
    std::string lookup;
    AppendLower(lookup, section);
    lookup.push_back('\n');
    AppendLower(lookup, key);
    const auto found = values_.find(lookup);
    return found != values_.end() ? found->second : Value{};
}

std::filesystem::path SettingsPathFor(const std::filesystem::path& executable) {
    std::filesystem::path settings = executable;
    return settings.replace_extension(".txt");
}

}  // namespace modal
