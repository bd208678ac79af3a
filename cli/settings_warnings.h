#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "engine/engine.h"
#include "engine/settings/settings_warning_text.h"

namespace modal::cli {

/// What the settings file let pass silently, said on standard error; the log stays as the
/// window's.
class SettingsWarnings {
public:
    /// `explicit_file`: the user named the file with --settings. `decimal_separator` is the one
    /// the values were read with.
    SettingsWarnings(std::filesystem::path file, bool explicit_file, std::string decimal_separator)
        : source_{std::move(file), explicit_file, std::move(decimal_separator)} {}

    void operator()(const SettingsWarning& warning) const;

private:
    SettingsSource source_;
};

}  // namespace modal::cli
