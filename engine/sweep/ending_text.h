#pragma once

#include <string>

#include "engine/sweep/sweep_report.h"

namespace modal {

/// One sentence, in UTF-8, that says how a sweep ended and why there: where its walk over alfa
/// stopped, what stopped it and, for a run that failed, whether that run's loop is stable.
/// Empty for a sweep refused before it ran: its log line says all there is. It adds to the log
/// and never replaces a line of it.
std::string SweepEndingText(const SweepReport& report);

}  // namespace modal
