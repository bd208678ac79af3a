#pragma once

#include "cli/arguments.h"
#include "cli/progress.h"
#include "cli/stdout_log.h"
#include "engine/engine.h"

namespace modal::cli {

/// Sweeps alfa as the window's first button does: the report goes to `log`, how far the sweep
/// has got to `progress`, the points, the chart and the report to the files `options` ask for.
/// Returns the exit status.
int RunSweepCommand(Engine& engine, const Options& options, const StdoutLog& log,
                    ProgressLine& progress);

}  // namespace modal::cli
