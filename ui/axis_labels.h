#pragma once

#include <vector>

#include <QString>

QT_FORWARD_DECLARE_CLASS(QLocale)

namespace modal::ui {

/// The smallest difference the axis labels show: they carry at most three decimals.
inline constexpr double kLabelResolution = 0.001;

/// An axis label in the number format "#,##0.###": thousands grouped, at most three decimals,
/// no trailing zeros, the separators of `locale`.
QString FormatAxisLabel(double value, const QLocale& locale);

/// Where the labels of an axis from `min` to `max` go: the multiples of a round step (1, 2 or 5
/// times a power of ten, never below kLabelResolution) that lie in the range, at most
/// `max_labels` of them. Empty when the range is empty or not finite.
std::vector<double> AxisLabelValues(double min, double max, int max_labels);

}  // namespace modal::ui
