// The window's view of a sweep: how far the sweep has got, once it has run a while, and a
// closing window that stops drawing while the sweep goes on.
#include "ui/window_sweep_view.h"

#include <chrono>
#include <vector>

#include <QTest>

#include "engine/sweep/chart_series.h"
#include "engine/sweep/recorded_chart.h"

using modal::RecordedChart;
using modal::SweepProgress;
using modal::ui::WindowSweepView;
using namespace std::chrono_literals;

namespace {

/// A sweep over [1, 5) drawn through the window's view onto a recorder.
struct Sweep {
    explicit Sweep(WindowSweepView::Pacing pacing)
        : view(
              chart, settings, [this](const SweepProgress& p) { shown.push_back(p); }, pacing) {
        settings.alfa1 = 1.0f;
        settings.alfa2 = 5.0f;
        view.ClearSeries(modal::kErrorSeries);
    }

    void Draw(float alfa) {
        modal::SweepPoint point;
        point.alfa = alfa;
        point.e = 1.0f;
        point.umax = 2.0f;
        point.u0 = 3.0f;
        view.TakePoint(point);
        view.AddPoint(modal::kErrorSeries, static_cast<double>(alfa), 1.0, modal::kErrorColor);
        view.ProcessPendingEvents();
    }

    RecordedChart chart;
    modal::ModelSettings settings;
    std::vector<SweepProgress> shown;
    WindowSweepView view;
};

}  // namespace

class WindowSweepViewTest : public QObject {
    Q_OBJECT

private slots:

    void showsTheShareDoneAndTheTimeLeft() {
        Sweep sweep({0ms, 0ms, 0ms});
        sweep.view.ProcessPendingEvents();  // waiting for the first run: nothing done yet
        sweep.Draw(2.0f);
        sweep.Draw(3.0f);
        QCOMPARE(sweep.shown.size(), std::size_t{3});
        QCOMPARE(sweep.shown[0].done, 0.0);
        QVERIFY(!sweep.shown[0].left.has_value());
        QCOMPARE(sweep.shown[1].done, 0.25);
        QCOMPARE(sweep.shown[2].done, 0.5);
        QVERIFY(sweep.shown[2].left.has_value());
        QCOMPARE(sweep.chart.points[modal::kErrorSeries].size(), std::size_t{2});
    }

    void aShortSweepShowsNothing() {
        Sweep sweep({});
        for (float alfa = 1.0f; alfa < 5.0f; alfa += 0.5f) {
            sweep.Draw(alfa);
        }
        QVERIFY(sweep.shown.empty());
    }

    void closingStopsDrawingButNotCounting() {
        Sweep sweep({0ms, 0ms, 0ms});
        sweep.Draw(2.0f);
        sweep.view.StopDrawing();
        sweep.Draw(3.0f);
        sweep.Draw(4.0f);
        QCOMPARE(sweep.chart.points[modal::kErrorSeries].size(), std::size_t{1});
        QCOMPARE(sweep.shown.back().done, 0.75);
        // The next sweep draws again.
        sweep.view.ResumeDrawing();
        sweep.view.ClearSeries(modal::kErrorSeries);
        sweep.Draw(1.5f);
        QCOMPARE(sweep.chart.points[modal::kErrorSeries].size(), std::size_t{1});
        QCOMPARE(sweep.shown.back().done, 0.125);
    }
};

QTEST_GUILESS_MAIN(WindowSweepViewTest)
#include "window_sweep_view_test.moc"
