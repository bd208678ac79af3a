#pragma once

#include <string>

#include "engine/core/run_history.h"
#include "engine/sweep/recorded_chart.h"

namespace modal::cli {

/// The first line of a sweep's points file.
inline constexpr const char* kSweepCsvHeader = "alfa,e,umax,u0\n";

/// The row of the points file for one drawn degree of stability: its error index, its peak and
/// the limit.
std::string SweepCsvRow(float alfa, float e, float umax, float u0);

/// The time history of a run: a header, then one row per integration step the history kept
/// (t,x,x_d,x_dd,u,s).
std::string HistoryCsvText(const RunHistory& history);

}  // namespace modal::cli
