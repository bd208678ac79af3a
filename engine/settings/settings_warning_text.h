#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/settings/load_settings.h"

namespace modal {

/// Where the settings that raised a warning came from, for its text.
struct SettingsSource {
    std::filesystem::path file;
    /// The user named the file; a missing file beside the program is the usual case and worth
    /// no word.
    bool named = false;
    std::string decimal_separator;  ///< the one the values were read with
};

/// What the settings let pass silently, in one sentence that front ends show beside the log
/// (the log stays as it is): the key, the text found, the separator expected and the value
/// taken. Empty for a warning not worth saying.
std::string SettingsWarningText(const SettingsWarning& warning, const SettingsSource& source);

/// Whether `text` is no number with `decimal_separator` but one with the other separator (a
/// point for a comma, a comma for anything else): the likely slip of a value written on another
/// desktop.
bool ReadsWithOtherSeparator(std::string_view text, std::string_view decimal_separator);

}  // namespace modal
