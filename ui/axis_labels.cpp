#include "axis_labels.h"

#include <algorithm>
#include <cmath>

#include <QLocale>

namespace modal::ui {
namespace {

/// The decimals of a label with an exponent: the format's own three, and at most as many as
/// a double holds.
constexpr int kExponentDecimals = 3;
constexpr int kMostDecimals = 16;

/// The smallest step labels take: a round one, whose inverse is still finite.
constexpr double kSmallestStep = 1e-307;

/// The smallest of 1, 2 and 5 times a power of ten that lies above `step`.
double NextRoundStep(double step) {
    const double power = std::pow(10.0, std::floor(std::log10(step)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power > step * (1.0 + 1e-9)) {
            return factor * power;
        }
    }
    return 10.0 * power;
}

/// How far a quotient may miss a whole number and still count as one: 0.3 / 0.1 is
/// 2.9999999999999996.
constexpr double kQuotientSlack = 1e-9;

/// The first multiple of `step` from `min` on, in steps.
double FirstMultiple(double min, double step) {
    return std::ceil(min / step - kQuotientSlack);
}

/// How many multiples of `step` lie between `min` and `max`.
double MultiplesBetween(double min, double max, double step) {
    return std::floor(max / step + kQuotientSlack) - FirstMultiple(min, step) + 1.0;
}

QLocale Grouped(const QLocale& locale) {
    QLocale grouped = locale;
    // The C locale leaves out group separators unless asked; the format always groups.
    grouped.setNumberOptions(QLocale::DefaultNumberOptions);
    return grouped;
}

/// The C locale groups with a comma, which a reader used to a decimal comma takes for one: its
/// groups are set apart by a no-break space instead, which reads the same to everyone.
QString WithUnmistakableGroups(QString text, const QLocale& locale) {
    if (locale.language() == QLocale::C) {
        text.replace(locale.groupSeparator(), QStringLiteral("\u00a0"));
    }
    return text;
}

/// `text` without the zeros that end its decimals, nor a decimal point left bare; an exponent
/// stays where it is.
QString WithoutTrailingZeros(const QString& text, const QLocale& locale) {
    const QString point = locale.decimalPoint();
    const QString zero = locale.zeroDigit();
    qsizetype end = text.indexOf(locale.exponential(), 0, Qt::CaseInsensitive);
    if (end < 0) {
        end = text.size();
    }
    QString mantissa = text.left(end);
    if (mantissa.lastIndexOf(point) >= 0) {
        while (mantissa.endsWith(zero)) {
            mantissa.chop(zero.size());
        }
        if (mantissa.endsWith(point)) {
            mantissa.chop(point.size());
        }
    }
    return mantissa + text.mid(end);
}

}  // namespace

QString WidestAxisLabel(double value, double step, const QLocale& locale) {
    const QLocale grouped = Grouped(locale);
    if (!(step < kLabelResolution)) {
        QString fixed = WithUnmistakableGroups(grouped.toString(value, 'f', 3), grouped);
        if (WithoutTrailingZeros(fixed, grouped).size() <= kMaxFixedLabelLength) {
            return fixed;
        }
    }
    if (value == 0.0) {
        return grouped.zeroDigit();
    }
    // The mantissa carries the step's first digit: labels a step apart differ in it.
    int decimals = kExponentDecimals;
    if (step > 0.0 && std::isfinite(step)) {
        const double digits =
            std::floor(std::log10(std::abs(value))) - std::floor(std::log10(step));
        decimals =
            static_cast<int>(std::clamp(digits, double{kExponentDecimals}, double{kMostDecimals}));
    }
    return grouped.toString(value, 'e', decimals);
}

QString FormatAxisLabel(double value, double step, const QLocale& locale) {
    const QLocale grouped = Grouped(locale);
    QString text = WithoutTrailingZeros(WidestAxisLabel(value, step, locale), grouped);
    // A small negative number rounds to zero, and zero has no sign.
    if (text == grouped.negativeSign() + grouped.zeroDigit()) {
        text = grouped.zeroDigit();
    }
    return text;
}

double AxisLabelStep(double min, double max, int max_labels) {
    if (!std::isfinite(min) || !std::isfinite(max) || !(max > min) || max_labels < 1) {
        return 0.0;
    }
    const double raw = (max - min) / max_labels;
    if (!std::isfinite(raw) || raw <= 0.0) {
        return 0.0;
    }
    // Start a little below the smallest step that could do and go up until the labels fit.
    double step = std::max(NextRoundStep(raw / 10.0), kSmallestStep);
    while (MultiplesBetween(min, max, step) > max_labels) {
        step = NextRoundStep(step);
    }
    return step;
}

std::vector<double> AxisLabelValues(double min, double max, int max_labels) {
    const double step = AxisLabelStep(min, max, max_labels);
    if (step == 0.0) {
        return {};
    }
    const double first = FirstMultiple(min, step);
    const auto count = static_cast<int>(MultiplesBetween(min, max, step));
    // A step below one is the inverse of a whole number: dividing by that gives the multiples'
    // nearest doubles (-0.3, not -0.30000000000000004).
    const double inverse = std::round(1.0 / step);
    std::vector<double> values;
    for (int i = 0; i < count; ++i) {
        const double k = first + i;
        // A multiple can still miss the range's end by a rounding error.
        const double value = std::clamp(step < 1.0 ? k / inverse : k * step, min, max);
        // Far from zero, neighbouring multiples of a small step can round to one number.
        if (values.empty() || value > values.back()) {
            values.push_back(value);
        }
    }
    return values;
}

}  // namespace modal::ui
