#pragma once

#include <cstdint>

namespace modal {

/// A colour as the chart's points carry it: $00BBGGRR.
using VclColor = std::uint32_t;

/// The chart has four series; a sweep draws on the first three, by position, with the colours
/// below for their points.
inline constexpr int kChartSeriesCount = 4;
inline constexpr int kErrorSeries = 0;             ///< (alfa, e) against the left axis
inline constexpr int kPeakSeries = 1;              ///< (alfa, umax) against the right axis
inline constexpr int kLimitSeries = 2;             ///< (alfa, u0) against the right axis
inline constexpr VclColor kErrorColor = 0xFF0000;  // blue
inline constexpr VclColor kPeakColor = 0x008000;   // green
inline constexpr VclColor kLimitColor = 0x0000FF;  // red

}  // namespace modal
