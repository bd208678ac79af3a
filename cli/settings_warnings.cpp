#include "settings_warnings.h"

#include <array>
#include <cstdio>
#include <iostream>
#include <string_view>

#include "cli/usage.h"

namespace modal::cli {
namespace {

/// Text from a file, made safe to show on a terminal: control characters are escaped and a
/// long text is cut.
std::string Printable(std::string_view text) {
    constexpr std::size_t kLongest = 80;
    std::string shown;
    for (const char c : text.substr(0, kLongest)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            std::array<char, 5> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\x%02X", byte);
            shown += escaped.data();
        } else {
            shown += c;
        }
    }
    if (text.size() > kLongest) {
        shown += "...";
    }
    return shown;
}

void Warn(std::string_view text) {
    std::cerr << kProgram << ": warning: " << text << '\n';
}

}  // namespace

void SettingsWarnings::operator()(const SettingsWarning& warning) const {
    switch (warning.kind) {
        case SettingsWarning::Kind::kFileNotRead:
            // Without --settings a missing file beside the program is the usual case.
            if (explicit_file_) {
                Warn("cannot read the settings file " + file_.string() + " (" + warning.reason +
                     "): every value takes its default");
            }
            break;
        case SettingsWarning::Kind::kNotANumber:
            Warn("[" + warning.section + "] " + warning.key + "=" + Printable(warning.text) +
                 (warning.integer ? " is not an integer"
                                  : " is not a number with the decimal separator '" +
                                        decimal_separator_ + "'") +
                 "; the default " + warning.default_text + " is used");
            break;
    }
}

}  // namespace modal::cli
