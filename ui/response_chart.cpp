#include "response_chart.h"

#include <cstddef>
#include <cstdint>

#include "engine/settings/message_log.h"
#include "engine/settings/texts.h"
#include "line_chart.h"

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
    look.series = {
        {kBlue, true, Qt::SolidLine},    // x
        {kBlack, true, Qt::DashLine},    // set point
        {kGreen, false, Qt::SolidLine},  // u
        {kRed, false, Qt::DashLine},     // +u0
        {kRed, false, Qt::DashLine},     // -u0
    };
    look.value_room = 0.05;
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
