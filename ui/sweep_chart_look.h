#pragma once

#include "chart_look.h"

namespace modal::ui {

/// The sweep's chart: e(alfa) against the left axis, the control peak and its limit against
/// the right one, and a fourth series, never filled, against the left.
ChartLook SweepChartLook();

}  // namespace modal::ui
