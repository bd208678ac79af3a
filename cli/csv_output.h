#pragma once

#include <string>

#include "engine/core/run_history.h"
#include "engine/sweep/recorded_chart.h"

namespace modal::cli {

/// The points file of a sweep: a header, then one row per drawn degree of stability with its
/// error index, its peak and the limit (alfa,e,umax,u0).
std::string SweepCsvText(const RecordedChart& chart);

/// The time history of a run: a header, then one row per integration step the history kept
/// (t,x,x_d,x_dd,u,s).
std::string HistoryCsvText(const RunHistory& history);

}  // namespace modal::cli
