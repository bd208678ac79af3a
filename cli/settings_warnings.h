#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "engine/engine.h"

namespace modal::cli {

/// What the settings file let pass silently, said on standard error; the log stays as the
/// window's.
class SettingsWarnings {
public:
    /// `explicit_file`: the user named the file with --settings. `decimal_separator` is the one
    /// the values were read with.
    SettingsWarnings(std::filesystem::path file, bool explicit_file, std::string decimal_separator)
        : file_(std::move(file)),
          explicit_file_(explicit_file),
          decimal_separator_(std::move(decimal_separator)) {}

    void operator()(const SettingsWarning& warning) const;

private:
    std::filesystem::path file_;
    bool explicit_file_;
    std::string decimal_separator_;
};

}  // namespace modal::cli
