#pragma once

#include <vector>

#include <QString>

QT_FORWARD_DECLARE_CLASS(QLocale)

namespace modal::ui {

/// The smallest difference the number format "#,##0.###" shows: it carries at most three
/// decimals.
inline constexpr double kLabelResolution = 0.001;

/// A label longer than this in the number format "#,##0.###" is written with an exponent
/// instead: forty digits of a huge number would take the plot's room.
inline constexpr qsizetype kMaxFixedLabelLength = 12;

/// An axis label in the number format "#,##0.###": thousands grouped, at most three decimals,
/// no trailing zeros, the separators of `locale`. A label that would be longer than
/// kMaxFixedLabelLength has the form "0.###e+00" instead ("1e+30", "-2.5e+30"); so has one of
/// labels `step` apart when the format cannot tell them apart (a step below kLabelResolution),
/// with as many more decimals as it takes ("2.5e-05", "1.00002e+20"). Zero is "0".
QString FormatAxisLabel(double value, double step, const QLocale& locale);

/// The label of `value` with its trailing zeros kept: no label of a number of the same form and
/// size is wider.
QString WidestAxisLabel(double value, double step, const QLocale& locale);

/// The step between the labels of an axis from `min` to `max`: the smallest round step (1, 2
/// or 5 times a power of ten) with at most `max_labels` multiples in the range. Zero when the
/// range is empty or not finite.
double AxisLabelStep(double min, double max, int max_labels);

/// Where the labels of an axis from `min` to `max` go: the multiples of AxisLabelStep that lie
/// in the range. Empty when the range is empty or not finite.
std::vector<double> AxisLabelValues(double min, double max, int max_labels);

}  // namespace modal::ui
