#pragma once

#include "cli/arguments.h"
#include "cli/stdout_log.h"
#include "engine/engine.h"

namespace modal::cli {

/// Computes the coefficients for the typed degree of stability as the window's second button
/// does: the log goes to `log`, the report to the file `options` ask for. Returns the exit
/// status.
int RunParamsCommand(Engine& engine, const Options& options, const StdoutLog& log);

}  // namespace modal::cli
