#include "settings_warnings.h"

#include "cli/exit_status.h"
#include "engine/settings/settings_warning_text.h"

namespace modal::cli {

void SettingsWarnings::operator()(const SettingsWarning& warning) const {
    if (const std::string text = SettingsWarningText(warning, source_); !text.empty()) {
        Warn(text);
    }
}

}  // namespace modal::cli
