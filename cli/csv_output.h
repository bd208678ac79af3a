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

/// The first line of a run's time history.
inline constexpr const char* kHistoryCsvHeader = "t,x,x_d,x_dd,u,s\n";

/// Appends the row of the time history for one integration step to `text`.
void AppendHistoryCsvRow(std::string& text, const StepSample& sample);

}  // namespace modal::cli
