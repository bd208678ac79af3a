#pragma once

#include <string>

#include "cli/arguments.h"
#include "cli/progress.h"
#include "cli/stdout_log.h"
#include "engine/settings/load_settings.h"

namespace modal::cli {

/// Runs the design map `options` ask for: a sweep of alfa per value of --over's key, a line per
/// row on `log`, how many rows are done on `progress`, the rows to the files `options` ask for.
/// `separator` is the user's decimal separator, `warn` takes the settings file's warnings.
/// Returns the exit status.
int RunMapCommand(const Options& options, const std::filesystem::path& settings,
                  const std::string& separator,
                  const std::function<void(const SettingsWarning&)>& warn, StdoutLog& log,
                  ProgressLine& progress);

}  // namespace modal::cli
