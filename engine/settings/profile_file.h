#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace modal {

/// A settings file in the Windows INI manner, read the way Windows' private-profile reader
/// reads it: section and key names are case-insensitive, names and values lose surrounding
/// blanks, a value in matching quotes loses them, the first matching section and key win,
/// there are no inline comments, and a line without '=' holds no key. The text is UTF-8, or
/// UTF-16 when a byte-order mark begins it.
class ProfileFile {
public:
    /// The longest value text returned; longer values are cut.
    static constexpr std::size_t kMaxValueLength = 2047;
    /// The longest line read, without its line break; a longer one is skipped whole. Far beyond
    /// any line a user writes, it keeps the memory a file takes bounded however long its lines.
    static constexpr std::size_t kMaxLineLength = std::size_t{1} << 20;

    /// A key a reader will ask for.
    struct KeyName {
        std::string_view section;
        std::string_view key;
    };

    /// Reads the file. A missing or unreadable file, and anything that is not a regular file
    /// (a directory, a device, a FIFO), reads as an empty one at once; `problem`, when given,
    /// then says why (and is cleared when the file was read). When `wanted` names keys, only
    /// those are kept, so that what a file costs does not grow with the names it holds.
    static ProfileFile Load(const std::filesystem::path& path, std::string* problem = nullptr,
                            std::span<const KeyName> wanted = {});

    static ProfileFile Parse(std::string_view text, std::span<const KeyName> wanted = {});

    /// Whether two section or key names are the same to the file: letter case aside.
    static bool SameName(std::string_view a, std::string_view b);

    /// A section's or a key's name as the file's line would give it: without surrounding blanks.
    static std::string_view NameText(std::string_view raw);

    /// A value's text as the file's line `key=raw` would give it: without surrounding blanks or
    /// matching quotes, and cut to kMaxValueLength.
    static std::string_view ValueText(std::string_view raw);

    /// How long the text of ValueText(raw) is before the cut: a length beyond kMaxValueLength
    /// says that the value read is not the whole of what was written.
    static std::size_t ValueLength(std::string_view raw);

    /// A value as the file gives it.
    struct Value {
        std::string text;        ///< cut to kMaxValueLength
        std::size_t length = 0;  ///< of the text before the cut
    };

    /// The value of `key` in `section`, or empty text when either is missing.
    Value ReadValue(std::string_view section, std::string_view key) const;

    /// The text of ReadValue.
    std::string Read(std::string_view section, std::string_view key) const {
        return ReadValue(section, key).text;
    }

    /// How many keys are kept: later occurrences of a section or a key are never stored.
    std::size_t KeptKeyCount() const { return values_.size(); }

    /// Whether any line was a section or a key, wanted or not: a file without one is most
    /// likely in an encoding the reader does not know.
    bool HoldsEntries() const { return holds_entries_; }

private:
    /// Takes one line of the file, without its line break.
    void AddLine(std::string_view line);

    /// Keeps only the keys in `wanted`, when it names any.
    void Want(std::span<const KeyName> wanted);

    /// Lower-case names of the sections and of the keys (section, '\n', key) that are kept;
    /// empty: all of them.
    std::unordered_set<std::string> wanted_sections_;
    std::unordered_set<std::string> wanted_keys_;
    /// Lower-case section names seen so far; only the first section of a name counts.
    std::unordered_set<std::string> sections_;
    /// Whether the keys below the last section line belong to a section that counts.
    bool in_counted_section_ = false;
    std::string section_key_prefix_;  ///< the counted section's lower-case name and '\n'
    /// Values by lower-case section name, '\n' (which no name holds) and lower-case key.
    std::unordered_map<std::string, Value> values_;
    bool holds_entries_ = false;
};

/// The settings file of a program: its own path with the extension replaced by ".txt".
std::filesystem::path SettingsPathFor(const std::filesystem::path& executable);

}  // namespace modal
