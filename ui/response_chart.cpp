#include "response_chart.h"

#include <cstddef>
#include <cstdint>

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
    const auto u0 = static_cast<double>(settings.u0);
    for (const double t : {0.0, t_end}) {
        chart.AddPoint(kResponseSetPoint, t, 1.0, kBlack);
        chart.AddPoint(kResponseUpperLimit, t, u0, kRed);
        chart.AddPoint(kResponseLowerLimit, t, -u0, kRed);
    }
    chart.FlushPoints();
}

}  // namespace modal::ui
