// Cost of one frame of the live chart late in a long sweep: N degrees of stability drawn, one
// more added, the curves handed to the chart and the widget repainted. The window shows at most
// one such frame every 16 ms, so this time over 16 ms is the share of a sweep spent drawing.
// Past some 10,000 points the curves are drawn by pixel columns: the cost stops growing.
#include <QApplication>

#include <benchmark/benchmark.h>

#include "engine/sweep/chart_series.h"
#include "engine/sweep/sweep_view.h"
#include "ui/chart_sweep_view.h"
#include "ui/line_chart.h"
#include "ui/sweep_chart_look.h"

namespace modal {
namespace {

void AddDegree(SweepView& view, double alfa) {
    view.AddPoint(kErrorSeries, alfa, 1.0 / alfa, kErrorColor);
    view.AddPoint(kPeakSeries, alfa, 0.1 * alfa * alfa * alfa, kPeakColor);
    view.AddPoint(kLimitSeries, alfa, 10.0, kLimitColor);
}

void BM_FrameAfterPoints(benchmark::State& state) {
    ui::LineChart chart(ui::SweepChartLook());
    ui::ChartSweepView view(chart);
    chart.show();
    const auto points = static_cast<int>(state.range(0));
    for (int i = 0; i < points; ++i) {
        AddDegree(view, 0.5 + 0.001 * i);
    }
    chart.FlushPoints();
    double alfa = 0.5 + 0.001 * points;
    for (auto _ : state) {
        AddDegree(view, alfa);
        alfa += 0.001;
        chart.FlushPoints();
        chart.viewport()->repaint();
    }
}

BENCHMARK(BM_FrameAfterPoints)
    ->Arg(6000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace modal

int main(int argc, char** argv) {
    // Drawn off screen, so that the figure does not depend on a desktop being there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
