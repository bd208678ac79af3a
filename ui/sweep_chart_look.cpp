#include "sweep_chart_look.h"

#include "engine/sweep.h"
#include "engine/texts.h"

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
    look.series[kLimitSeries] = {qRgb(255, 255, 0), false, Qt::SolidLine, false};
    look.series.back() = {qRgb(0, 0, 255), true};
    return look;
}

}  // namespace modal::ui
