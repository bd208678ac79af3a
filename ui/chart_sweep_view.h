#pragma once

#include <QColor>
#include <QElapsedTimer>

#include "engine/sweep/chart_series.h"
#include "engine/sweep/sweep_view.h"

namespace modal::ui {

class LineChart;

/// The chart's colour of a $00BBGGRR value.
QRgb ChartColor(VclColor color);

/// The sweep drawn live on a chart: the points go to the chart, and while the sweep draws or
/// waits for its next run the window handles its events. What runs then (painting, layout,
/// whatever the user asks for meanwhile) is not the sweep's arithmetic: the floating-point
/// status flags it leaves are cleared before the sweep goes on.
class ChartSweepView final : public SweepView {
public:
    /// `chart` outlives the view.
    explicit ChartSweepView(LineChart& chart) : chart_(chart) {}

    void ClearSeries(int series) override;
    void AddPoint(int series, double x, double y, VclColor color) override;
    /// Lets the window repaint and handle input; new points reach the screen at most once a
    /// frame, the first of a pause at once, and less often while the sweep waits for its runs.
    void ProcessPendingEvents() override;
    /// Handles the window's events until the result is ready, waking as soon as it is.
    void WaitForResult(PendingResult& result) override;

private:
    LineChart& chart_;
    QElapsedTimer since_events_;
    QElapsedTimer since_wait_;  // since the sweep last had to wait for a run
};

}  // namespace modal::ui
