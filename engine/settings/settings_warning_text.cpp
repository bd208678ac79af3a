/*
 * Words each SettingsWarning as one line for the user, and tells whether a text fails as a real
 * only because of its decimal separator. The warning supplies the value's details, the source
 * supplies the file's path, whether it was named, and the separator. An empty result means there
 * is nothing to say, so a caller has to test for it.
 */
#include "engine/settings/settings_warning_text.h"

#include "engine/settings/number_text.h"
#include "engine/settings/profile_file.h"
#include "engine/settings/shown_text.h"

namespace modal {
namespace {

/// Values longer than this are cut: a line of the file may be as long as the file.
constexpr std::size_t kLongestValue = 80;

/// "[section] key=", as the file's line begins.
std::string InFile(const SettingsWarning& warning) {
    return '[' + Printable(warning.section) + "] " + Printable(warning.key) + '=';
}

}  // namespace

std::string SettingsWarningText(const SettingsWarning& warning, const SettingsSource& source) {
    switch (warning.kind) {
        case SettingsWarning::Kind::kFileNotRead:
            // A file nobody named may be absent without a word; only a named one is reported.
            if (!source.named) {
                return {};
            }
            return "cannot read the settings file " + ShownPath(source.file) + " (" +
                   warning.reason + "): every value takes its default";
        case SettingsWarning::Kind::kNoEntries:
            // Said even for the file beside the program: one that is there was meant to be read.
            return "the settings file " + ShownPath(source.file) +
                   " holds no line with a section or a key: every value takes its default";
        case SettingsWarning::Kind::kNotANumber: {
            std::string text = InFile(warning);
            text += Printable(warning.text, kLongestValue);
            // The conditional takes in the whole concatenation after the colon, so the separator
            // is quoted only for reals.
            text += warning.integer ? " is not an integer"
                                    : " is not a number with the decimal separator '" +
                                          source.decimal_separator + "'";
            // An empty default marks a requirement, which has no value to fall back on.
            text += warning.default_text.empty()
                        ? "; it is left out"
                        : "; the default " + warning.default_text + " is used";
            return text;
        }
        case SettingsWarning::Kind::kValueCut:
            // An override is shown as it was typed, without a section; a value from the file is
            // shown as its line begins.
            return (warning.from_override ? "--set " + Printable(warning.key) + '='
                                          : InFile(warning)) +
                   " is " + std::to_string(warning.length) + " bytes long: only its first " +
                   std::to_string(ProfileFile::kMaxValueLength) + " are read";
        case SettingsWarning::Kind::kEmptyOverride:
            return "--set " + Printable(warning.key) + "= is empty: " + Printable(warning.key) +
                   (warning.default_text.empty() ? " is left out"
                                                 : " reads as " + warning.default_text);
    }
    return {};
}

// True only when the swap makes the difference: with "." set, "1,5" gives true, but "15" already
// reads and "1.234,5" reads with neither, so both give false. A separator other than a comma is
// tried against the comma.
bool ReadsWithOtherSeparator(std::string_view text, std::string_view decimal_separator) {
    const std::string_view other = decimal_separator == "," ? "." : ",";
    return !ParseReal(text, decimal_separator) && ParseReal(text, other).has_value();
}

}  // namespace modal
