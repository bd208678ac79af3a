#include "response_chart.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "chart_curve.h"
#include "engine/settings/message_log.h"
#include "engine/settings/texts.h"
#include "line_chart.h"
#include "response_texts.h"

namespace modal::ui {
namespace {

constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kGreen = qRgb(0, 128, 0);
constexpr QRgb kRed = qRgb(255, 0, 0);

/// The set point and the limits ±u0 from t = 0 to the run's last time.
void ShowLevels(LineChart& chart, double t_end, float u0_value) {
    const auto u0 = static_cast<double>(u0_value);
    for (const double t : {0.0, t_end}) {
        chart.AddPoint(kResponseSetPoint, t, 1.0, kBlack);
        chart.AddPoint(kResponseUpperLimit, t, u0, kRed);
        chart.AddPoint(kResponseLowerLimit, t, -u0, kRed);
    }
}

/// A curve of `count` points, the i-th of them `point(i)`, read as it is drawn.
template <class Point>
StreamedCurve CurveOf(std::size_t count, Point point) {
    StreamedCurve curve;
    curve.count = count;
    ValueBounds x_bounds;
    ValueBounds y_bounds;
    for (std::size_t i = 0; i < count; ++i) {
        const CurvePoint p = point(i);
        x_bounds.Add(p.x);
        y_bounds.Add(p.y);
    }
    if (count > 0) {
        curve.first = point(0);
        curve.last = point(count - 1);
    }
    curve.x_min = x_bounds.min;
    curve.x_max = x_bounds.max;
    curve.y_min = y_bounds.min;
    curve.y_max = y_bounds.max;
    curve.read = [count, point](std::size_t first, std::span<CurvePoint> buffer) {
        const std::size_t read = first < count ? std::min(buffer.size(), count - first) : 0;
        for (std::size_t i = 0; i < read; ++i) {
            buffer[i] = point(first + i);
        }
        return read;
    };
    return curve;
}

}  // namespace

QString ResponseTitle(float alfa) {
    return QString::fromStdString(FormatLine(texts::kResponseTitle, static_cast<double>(alfa)));
}

ChartLook ResponseChartLook(float alfa) {
    ChartLook look;
    look.title = ResponseTitle(alfa);
    look.bottom_title = QStringLiteral("t");
    look.left_title = QStringLiteral("x(t)");
    look.right_title = QStringLiteral("u(t)");
    look.series.resize(kResponseSetPoint + 1);
    look.series[kResponseX] = {kBlue, true, Qt::SolidLine};
    look.series[kResponseU] = {kGreen, false, Qt::SolidLine};
    // Where the set point and +u0 share a row, its own dash and the labels on either side of
    // the row, at the right end where x has settled and u is small, tell them apart. Where the
    // row is apart, the set point lies above: its label goes above it, that of +u0 below.
    look.series[kResponseUpperLimit] = {kRed, false, Qt::DashLine,
                                        QString::fromUtf8(response_texts::kLimitsLabel),
                                        Qt::AlignRight | Qt::AlignBottom};
    look.series[kResponseLowerLimit] = {kRed, false, Qt::DashLine};
    look.series[kResponseSetPoint] = {kBlack, true, Qt::DashDotLine,
                                      QString::fromUtf8(response_texts::kSetPointLabel),
                                      Qt::AlignRight | Qt::AlignTop};
    // Room for a label above the highest line.
    look.value_room = 0.08;
    return look;
}

void ShowHistory(LineChart& chart, const RunHistory& history, const ModelSettings& settings) {
    for (int series = 0; series < chart.SeriesCount(); ++series) {
        chart.ClearSeries(series);
    }
    // Everything starts at rest at t = 0, before the first step.
    chart.AddPoint(kResponseX, 0.0, 0.0, kBlue);
    chart.AddPoint(kResponseU, 0.0, 0.0, kGreen);
    double u = 0.0;
    std::size_t next_update = 0;
    for (std::size_t i = 0; i < history.samples.size(); ++i) {
        const StepSample& sample = history.samples[i];
        const auto t = static_cast<double>(sample.t);
        chart.AddPoint(kResponseX, t, static_cast<double>(sample.x), kBlue);
        const auto step = static_cast<std::int64_t>(i + 1);
        if (next_update < history.update_steps.size() &&
            history.update_steps[next_update] == step) {
            ++next_update;
            // The new value acts from the end of the step that computed it on.
            chart.AddPoint(kResponseU, t, u, kGreen);
            u = static_cast<double>(sample.u);
            chart.AddPoint(kResponseU, t, u, kGreen);
        }
    }
    const double t_end =
        history.samples.empty() ? 0.0 : static_cast<double>(history.samples.back().t);
    if (t_end > 0.0) {
        chart.AddPoint(kResponseU, t_end, u, kGreen);
    }
    ShowLevels(chart, t_end, settings.u0);
    chart.FlushPoints();
}

void ShowResponseSamples(LineChart& chart, const ModalResponse& response) {
    for (int series = 0; series < chart.SeriesCount(); ++series) {
        chart.ClearSeries(series);
    }
    const std::span<const ModalResponseSample> samples(response.samples, response.sample_count);
    // Everything starts at rest at t = 0, before the first step.
    chart.SetStreamedSeries(kResponseX, CurveOf(samples.size() + 1, [samples](std::size_t i) {
                                if (i == 0) {
                                    return CurvePoint{0.0, 0.0, kBlue};
                                }
                                const ModalResponseSample& sample = samples[i - 1];
                                return CurvePoint{AsDouble(sample.t), AsDouble(sample.x), kBlue};
                            }));

    // The updates ShowHistory draws: those met in step order among the samples, sample i being
    // step i + 1. They are the first `drawn` of the run's updates.
    const std::span<const std::int64_t> updates(response.update_steps, response.update_count);
    std::size_t drawn = 0;
    for (std::size_t i = 0; i < samples.size() && drawn < updates.size(); ++i) {
        if (updates[drawn] == static_cast<std::int64_t>(i + 1)) {
            ++drawn;
        }
    }
    const double t_end = samples.empty() ? 0.0 : AsDouble(samples.back().t);
    // At each update u steps from its old value to the new one; it holds until the run's end.
    const std::size_t steps = 2 * drawn;
    const auto at_update = [samples, updates](std::size_t k) -> const ModalResponseSample& {
        return samples[static_cast<std::size_t>(updates[k] - 1)];
    };
    const std::size_t count = 1 + steps + (t_end > 0.0 ? 1 : 0);
    chart.SetStreamedSeries(
        kResponseU, CurveOf(count, [=](std::size_t i) {
            if (i == 0) {
                return CurvePoint{0.0, 0.0, kGreen};
            }
            if (i > steps) {
                const double u = drawn == 0 ? 0.0 : AsDouble(at_update(drawn - 1).u);
                return CurvePoint{t_end, u, kGreen};
            }
            const std::size_t k = (i - 1) / 2;
            const bool before = (i - 1) % 2 == 0;
            const double u =
                before ? (k == 0 ? 0.0 : AsDouble(at_update(k - 1).u)) : AsDouble(at_update(k).u);
            return CurvePoint{AsDouble(at_update(k).t), u, kGreen};
        }));
    ShowLevels(chart, t_end, response.u0);
    chart.FlushPoints();
}

}  // namespace modal::ui
