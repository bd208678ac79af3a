#include "sweep_chart_look.h"

#include "engine/settings/texts.h"
#include "engine/sweep/chart_series.h"
#include "engine/sweep/sweep_view.h"

namespace modal::ui {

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
    return look;
}

}  // namespace modal::ui
