#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace modal {

/// A settings file in the Windows INI manner, read the way Windows' private-profile reader
/// reads it: section and key names are case-insensitive, names and values lose surrounding
/// blanks, a value in matching quotes loses them, the first matching section and key win,
/// there are no inline comments, and a line without '=' holds no key.
class ProfileFile {
public:
    /// The longest value text returned; longer values are cut.
    static constexpr std::size_t kMaxValueLength = 2047;

    /// Reads the file; a missing or unreadable file reads as an empty one.
    static ProfileFile Load(const std::filesystem::path& path);

    static ProfileFile Parse(std::string_view text);

    /// The value of `key` in `section`, or empty text when either is missing.
    std::string Read(std::string_view section, std::string_view key) const;

private:
    struct Entry {
        std::string key;
        std::string value;
    };

    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };

    std::vector<Section> sections_;
};

/// The settings file of a program: its own path with the extension replaced by ".txt".
std::filesystem::path SettingsPathFor(const std::filesystem::path& executable);

}  // namespace modal
