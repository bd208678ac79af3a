#pragma once

#include <string_view>

#include <QString>

#include "chart_look.h"

namespace modal::ui {

/// The sweep's chart: e(alfa) against the left axis, the control peak and its limit against
/// the right one, and a fourth series, never filled, against the left.
ChartLook SweepChartLook();

/// What hovering over the shaded unstable region says: what it is, and that it starts at
/// alfa = `from`, written with `decimals` decimals and `decimal_separator`.
QString UnstableRegionToolTip(double from, int decimals, std::string_view decimal_separator);

}  // namespace modal::ui
