#include "sweep_chart_look.h"

#include "chart_sweep_view.h"
#include "engine/analysis/analysis_text.h"
#include "engine/settings/message_log.h"
#include "engine/settings/texts.h"
#include "engine/sweep/chart_series.h"
#include "engine/sweep/sweep_view.h"
#include "regional_numbers.h"

namespace modal::ui {
namespace {

/// The legend's names of the curves, as the axes' titles and the log call them, and of the
/// shaded region.
constexpr const char* kErrorLegend = "e(alfa)";
constexpr const char* kPeakLegend = "max|u|";
constexpr const char* kLimitLegend = "u0";
constexpr const char* kUnstableLegend = "ρ ≥ 1: неустойчиво";
constexpr const char* kFailingLegend = "запасы ниже требуемых";

/// %.*f: the decimals, then where the region starts.
constexpr const char* kUnstableToolTip =
    "Область неустойчивости: спектральный радиус ρ ≥ 1, замкнутый контур неустойчив\n"
    "граница при alfa=%.*f";

}  // namespace

ChartLook SweepChartLook() {
    ChartLook look;
    look.title = QString::fromUtf8(texts::kChartTitle);
    look.bottom_title = QStringLiteral("alfa");
    look.left_title = QStringLiteral("e(alfa)");
    look.right_title = QStringLiteral("u(alfa)");
    // Each series' own colour shows only for points that carry none.
    look.series.resize(kChartSeriesCount);
    look.series[kErrorSeries] = {qRgb(255, 0, 0), true};
    look.series[kPeakSeries] = {qRgb(0, 128, 0), false};
    look.series[kLimitSeries] = {qRgb(255, 255, 0), false, Qt::SolidLine};
    look.series[kLimitSeries].pickable = false;
    look.series.back() = {qRgb(0, 0, 255), true};
    // In the colours the sweep's points carry, which the curves are drawn in.
    look.legend = {
        {QString::fromUtf8(kErrorLegend), ChartColor(kErrorColor), LegendEntry::Mark::kLine,
         Qt::SolidLine, kErrorSeries},
        {QString::fromUtf8(kPeakLegend), ChartColor(kPeakColor), LegendEntry::Mark::kLine,
         Qt::SolidLine, kPeakSeries},
        {QString::fromUtf8(kLimitLegend), ChartColor(kLimitColor), LegendEntry::Mark::kLine,
         Qt::SolidLine, kLimitSeries},
    };
    look.shade_legend = QString::fromUtf8(kUnstableLegend);
    look.failing_legend = QString::fromUtf8(kFailingLegend);
    return look;
}

QString UnstableRegionToolTip(double from, int decimals, std::string_view decimal_separator) {
    return WithDecimalSeparator(
        analysis_texts::kAnalysisPrefix + FormatLine(kUnstableToolTip, decimals, from),
        decimal_separator);
}

}  // namespace modal::ui
