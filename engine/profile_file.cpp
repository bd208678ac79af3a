/*
 * Turns INI-style text into an ordered list of sections with their entries, then answers lookups
 * by scanning that list. Load reads the whole file as bytes and hands it to Parse, which copies
 * names and values out of the text, so the result outlives the buffer. Duplicates are all stored;
 * Read settles them by returning the first match.
 */
#include "profile_file.h"

#include <fstream>
#include <iterator>

namespace modal {
namespace {

bool IsBlank(char c) {
    // The file is opened in binary mode, so a CRLF line still ends in '\r' after the split at
    // '\n'; counting it as blank lets Trim drop it.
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
    // Folds ASCII letters only, whatever the locale; other bytes must match exactly.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view Unquote(std::string_view value) {
    // The size check keeps a lone quote from serving as both its own opening and closing one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

ProfileFile ProfileFile::Load(const std::filesystem::path& path) {
    // A directory, a file without read permission or a read error part-way through all read as
    // no file at all, the way the settings reader has always treated them.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {};
    }
    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return {};
    }
    if (file.bad()) {
        return {};
    }
    return Parse(text);
}

ProfileFile ProfileFile::Parse(std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    // Left in place, the mark would hide a '[' that opens the first line, and that section would
    // be lost.
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    ProfileFile profile;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        if (line.starts_with('[')) {
            // For "[Data] x" the bracket is at 5, so 4 characters give "Data"; without a bracket
            // the count is huge and substr takes the rest of the line.
            const std::string_view name = line.substr(1, line.find(']') - 1);
            profile.sections_.push_back({std::string(Trim(name)), {}});
            continue;
        }
        // Only the first '=' splits, so "a=b=c" gives key "a" and value "b=c".
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || profile.sections_.empty()) {
            continue;  // not a key, or a key before any section, which no lookup can reach
        }
        // Trimming comes before unquoting, so blanks inside the quotes survive.
        std::string_view value = Unquote(Trim(line.substr(equals + 1)));
        value = value.substr(0, kMaxValueLength);
        profile.sections_.back().entries.push_back(
            {std::string(Trim(line.substr(0, equals))), std::string(value)});
    }
    return profile;
}

std::string ProfileFile::Read(std::string_view section, std::string_view key) const {
    for (const Section& candidate : sections_) {
        if (!EqualIgnoringCase(candidate.name, section)) {
            continue;
        }
        for (const Entry& entry : candidate.entries) {
            if (EqualIgnoringCase(entry.key, key)) {
                return entry.value;
            }
        }
        return {};  // only the first section of a name counts
    }
    return {};
}

std::filesystem::path SettingsPathFor(const std::filesystem::path& executable) {
    std::filesystem::path settings = executable;
    return settings.replace_extension(".txt");
}

}  // namespace modal
