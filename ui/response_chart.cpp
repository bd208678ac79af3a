#include "response_chart.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "chart_curve.h"
#include "engine/settings/message_log.h"
#include "engine/settings/texts.h"
#include "line_chart.h"
#include "regional_numbers.h"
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

/// The two curves of a step response, point by point: x from rest at t = 0 to the end of each
/// step, and u held between the updates, so drawn as steps. Reads `response` for each point.
class ResponseCurves {
public:
    explicit ResponseCurves(const ModalResponse& response)
        : samples_(response.samples, response.sample_count),
          updates_(response.update_steps, response.update_count),
          t_end_(samples_.empty() ? 0.0 : AsDouble(samples_.back().t)) {
        // The updates met in step order among the samples, sample i being step i + 1: the
        // first `drawn_` of the run's updates.
        for (std::size_t i = 0; i < samples_.size() && drawn_ < updates_.size(); ++i) {
            if (updates_[drawn_] == static_cast<std::int64_t>(i + 1)) {
                ++drawn_;
            }
        }
    }

    double TEnd() const { return t_end_; }

    std::size_t XCount() const { return samples_.size() + 1; }

    CurvePoint X(std::size_t i) const {
        if (i == 0) {
            return {0.0, 0.0, kBlue};
        }
        const ModalResponseSample& sample = samples_[i - 1];
        return {AsDouble(sample.t), AsDouble(sample.x), kBlue};
    }

    /// Rest, two points at each update (the old value, then the new one, which acts from the
    /// end of the step that computed it on), and the value held at the run's last time.
    std::size_t UCount() const { return 1 + 2 * drawn_ + (t_end_ > 0.0 ? 1 : 0); }

    CurvePoint U(std::size_t i) const {
        if (i == 0) {
            return {0.0, 0.0, kGreen};
        }
        if (i > 2 * drawn_) {
            return {t_end_, UAfter(drawn_), kGreen};
        }
        const std::size_t k = (i - 1) / 2;
        const bool before = (i - 1) % 2 == 0;
        return {AsDouble(AtUpdate(k).t), UAfter(before ? k : k + 1), kGreen};
    }

private:
    const ModalResponseSample& AtUpdate(std::size_t k) const {
        return samples_[static_cast<std::size_t>(updates_[k] - 1)];
    }

    /// u once the first `updates` updates are made.
    double UAfter(std::size_t updates) const {
        return updates == 0 ? 0.0 : AsDouble(AtUpdate(updates - 1).u);
    }

    std::span<const ModalResponseSample> samples_;
    std::span<const std::int64_t> updates_;
    double t_end_;
    std::size_t drawn_ = 0;
};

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

QString ResponseTitle(float alfa, int decimals, std::string_view separator) {
    return WithDecimalSeparator(
        FormatLine(texts::kResponseTitle, decimals, static_cast<double>(alfa)), separator);
}

ChartLook ResponseChartLook(float alfa) {
    return ResponseChartLook(ResponseTitle(alfa));
}

ChartLook ResponseChartLook(const QString& title) {
    ChartLook look;
    look.title = title;
    look.bottom_title = QString::fromUtf8(response_texts::kTimeAxisTitle);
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
    std::vector<ModalResponseSample> samples;
    samples.reserve(history.samples.size());
    for (const StepSample& sample : history.samples) {
        samples.push_back({sample.t, sample.x, sample.u});
    }
    const ResponseCurves curves({history.alfa, settings.u0, samples.data(), samples.size(),
                                 history.update_steps.data(), history.update_steps.size()});
    for (int series = 0; series < chart.SeriesCount(); ++series) {
        chart.ClearSeries(series);
    }
    for (std::size_t i = 0; i < curves.XCount(); ++i) {
        const CurvePoint point = curves.X(i);
        chart.AddPoint(kResponseX, point.x, point.y, point.color);
    }
    for (std::size_t i = 0; i < curves.UCount(); ++i) {
        const CurvePoint point = curves.U(i);
        chart.AddPoint(kResponseU, point.x, point.y, point.color);
    }
    ShowLevels(chart, curves.TEnd(), settings.u0);
    chart.FlushPoints();
}

void ShowResponseSamples(LineChart& chart, const ModalResponse& response) {
    const ResponseCurves curves(response);
    for (int series = 0; series < chart.SeriesCount(); ++series) {
        chart.ClearSeries(series);
    }
    chart.SetStreamedSeries(
        kResponseX, CurveOf(curves.XCount(), [curves](std::size_t i) { return curves.X(i); }));
    chart.SetStreamedSeries(
        kResponseU, CurveOf(curves.UCount(), [curves](std::size_t i) { return curves.U(i); }));
    ShowLevels(chart, curves.TEnd(), response.u0);
    chart.FlushPoints();
}

}  // namespace modal::ui
