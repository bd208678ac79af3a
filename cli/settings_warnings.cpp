#include "settings_warnings.h"

#include "cli/exit_status.h"
#include "cli/terminal_text.h"
#include "engine/settings/profile_file.h"

namespace modal::cli {
namespace {

/// Values longer than this are cut: a line of the file may be as long as the file.
constexpr std::size_t kLongestValue = 80;

/// "[section] key=", as the file's line begins.
std::string InFile(const SettingsWarning& warning) {
    return '[' + Printable(warning.section) + "] " + Printable(warning.key) + '=';
}

}  // namespace

void SettingsWarnings::operator()(const SettingsWarning& warning) const {
    switch (warning.kind) {
        case SettingsWarning::Kind::kFileNotRead:
            // Without --settings a missing file beside the program is the usual case.
            if (explicit_file_) {
                Warn("cannot read the settings file " + ShownPath(file_) + " (" + warning.reason +
                     "): every value takes its default");
            }
            break;
        case SettingsWarning::Kind::kNoEntries:
            // Said even for the file beside the program: one that is there was meant to be read.
            Warn("the settings file " + ShownPath(file_) +
                 " holds no line with a section or a key: every value takes its default");
            break;
        case SettingsWarning::Kind::kNotANumber: {
            std::string text = InFile(warning);
            text += Printable(warning.text, kLongestValue);
            text += warning.integer ? " is not an integer"
                                    : " is not a number with the decimal separator '" +
                                          decimal_separator_ + "'";
            text += warning.default_text.empty()
                        ? "; it is left out"
                        : "; the default " + warning.default_text + " is used";
            Warn(text);
            break;
        }
        case SettingsWarning::Kind::kValueCut:
            Warn((warning.from_override ? "--set " + Printable(warning.key) + '='
                                        : InFile(warning)) +
                 " is " + std::to_string(warning.length) + " bytes long: only its first " +
                 std::to_string(ProfileFile::kMaxValueLength) + " are read");
            break;
        case SettingsWarning::Kind::kEmptyOverride:
            Warn("--set " + Printable(warning.key) + "= is empty: " + Printable(warning.key) +
                 (warning.default_text.empty() ? " is left out"
                                               : " reads as " + warning.default_text));
            break;
    }
}

}  // namespace modal::cli
