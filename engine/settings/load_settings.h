#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/model.h"
#include "engine/settings/design_requirements.h"
#include "engine/settings/message_log.h"

namespace modal {

/// Something LoadSettings lets pass silently, as the settings file's rules require; a front end
/// may point it out where the log does not go (the command line's standard error).
struct SettingsWarning {
    enum class Kind {
        kFileNotRead,    ///< the file could not be read: every value takes its default
        kNotANumber,     ///< a value that is not empty but does not read as a number
        kNoEntries,      ///< the file was read, but no line of it is a section or a key: every
                         ///< value takes its default
        kValueCut,       ///< a value longer than the file's reader reads: only its start is read
        kEmptyOverride,  ///< an override with empty text: the key takes its default, not the
                         ///< file's value
    };

    Kind kind = Kind::kFileNotRead;
    std::string reason;          ///< kFileNotRead: why
    std::string section;         ///< the value's section, for the kinds about one value
    std::string key;             ///< its key
    std::string text;            ///< kNotANumber: its text, as the file holds it
    bool integer = false;        ///< the key takes an integer
    std::string default_text;    ///< the key's default: kNotANumber, kEmptyOverride: used
                                 ///< instead; empty for a requirement, which is then left out
    bool from_override = false;  ///< kValueCut: the value is an override's, not the file's
    std::size_t length = 0;      ///< kValueCut: of the whole value, of which
                                 ///< ProfileFile::kMaxValueLength bytes are read
};

/// A value given beside the settings file, which LoadSettingsInto reads as if the file said
/// `key=text` (the command line's --set).
struct SettingOverride {
    std::string key;   ///< one of the file's keys, as SettingsKeyNamed names it
    std::string text;  ///< the value's text, read with the file's grammar
};

/// The file's own spelling of `key`, matched without regard to case or to surrounding blanks as
/// the file matches it; empty when LoadSettingsInto reads no such key.
std::optional<std::string_view> SettingsKeyNamed(std::string_view key);

/// The keys LoadSettingsInto reads, in the file's order, separated by ", ".
std::string SettingsKeyList();

/// Reads the settings file at `path` into `settings` and its design requirements into
/// `requirements`, its reals written with the user's `decimal_separator`, derives dt and echoes
/// the data to `log` (the requirements are not echoed). What the file's rules let pass
/// silently goes to `warn`, when there is one, as it arises. Each field is stored as soon as
/// it is read: a value beyond single precision throws FloatingPointError with the earlier
/// fields new and the later ones as they were. Each of `overrides` replaces the text of its key
/// before it is read, the last of one key winning, whether or not the file could be read.
void LoadSettingsInto(ModelSettings& settings, DesignRequirements& requirements,
                      const std::filesystem::path& path, std::string_view decimal_separator,
                      MessageLog& log, const std::function<void(const SettingsWarning&)>& warn,
                      std::span<const SettingOverride> overrides = {});

}  // namespace modal
