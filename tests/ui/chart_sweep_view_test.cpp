// The sweep's view of the chart: its points reach the screen in frames, and while the sweep
// draws or waits for a run the window handles its events, which the chart alone never does.
#include "ui/chart_sweep_view.h"

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <thread>

#include <QLineSeries>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "chart_support.h"
#include "engine/core/float_faults.h"

using modal::testing::ShownChart;
using modal::ui::ChartSweepView;
using namespace std::chrono_literals;

namespace {

constexpr modal::VclColor kBlue = 0xFF0000;

/// A run's result that comes only once the window has handled its events: a timer has fired
/// and the chart has been repainted. A view that waits without handling them would wait for
/// ever; after some seconds this one gives up instead, so that the test fails rather than hangs.
class ReadyAfterEvents final : public modal::PendingResult {
public:
    explicit ReadyAfterEvents(QWidget* painted) : painted_(painted) {
        painted_->installEventFilter(&paints_);
        QTimer::singleShot(0, [this] {
            timer_fired = true;
            painted_->update();
        });
    }

    ~ReadyAfterEvents() { painted_->removeEventFilter(&paints_); }

    bool Ready() override { return timer_fired && paints_.count > 0; }

    bool WaitFor(std::chrono::milliseconds timeout) override {
        std::this_thread::sleep_for(std::min(timeout, 1ms));
        if (++waits_ > kGiveUpAfter) {
            gave_up = true;
        }
        return Ready() || gave_up;
    }

    void Wait() override {
        while (!WaitFor(1ms)) {
        }
    }

    bool timer_fired = false;
    bool gave_up = false;

private:
    struct PaintCounter : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            count += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }

        int count = 0;
    };

    static constexpr int kGiveUpAfter = 10'000;

    QWidget* painted_;
    PaintCounter paints_;
    int waits_ = 0;
};

}  // namespace

class ChartSweepViewTest : public QObject {
    Q_OBJECT

private slots:

    void redrawsAreCoalesced() {
        ShownChart shown;
        ChartSweepView view(shown.chart);
        shown.chart.SetFrameInterval(1h);
        QSignalSpy replaced(shown.chart.Series(0), &QLineSeries::pointsReplaced);
        for (int i = 0; i < 100; ++i) {
            view.AddPoint(0, i, i, kBlue);
            view.ProcessPendingEvents();
        }
        // The first point of a pause shows at once, the rest wait for the next frame.
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(shown.chart.Series(0)->count(), 1);
        shown.chart.FlushPoints();
        QCOMPARE(shown.chart.Series(0)->count(), 100);
    }

    void eachPointShowsWhenItsFrameComes() {
        ShownChart shown;
        ChartSweepView view(shown.chart);
        shown.chart.SetFrameInterval(0ms);
        for (int i = 0; i < 20; ++i) {
            view.AddPoint(0, i, i, kBlue);
            view.ProcessPendingEvents();
            QCOMPARE(shown.chart.Series(0)->count(), i + 1);
        }
    }

    void waitingForAResultHandlesEvents() {
        ShownChart shown;
        ChartSweepView view(shown.chart);
        ReadyAfterEvents result(shown.Viewport());
        view.WaitForResult(result);
        QVERIFY(result.timer_fired);
        QVERIFY(result.Ready());
        QVERIFY(!result.gave_up);
    }

    void onlyTheViewHandlesEvents() {
        ShownChart shown;
        bool handled = false;
        QTimer::singleShot(0, [&] { handled = true; });
        // However the chart itself is driven, the window's events wait.
        shown.chart.SetFrameInterval(0ms);
        shown.chart.AddPoint(0, 1, 1, modal::testing::kBlue);
        shown.chart.ShowDueFrame();
        shown.chart.AddPoint(0, 2, 2, modal::testing::kBlue);
        shown.chart.FlushPoints();
        shown.chart.RenderPicture();
        QVERIFY(!handled);
        ChartSweepView view(shown.chart);
        view.ProcessPendingEvents();
        QVERIFY(handled);
    }

    void eventsLeaveNoFloatFaults_data() {
        QTest::addColumn<bool>("waiting");
        QTest::newRow("after a point") << false;
        QTest::newRow("waiting for a run") << true;
    }

    void eventsLeaveNoFloatFaults() {
        QFETCH(bool, waiting);
        ShownChart shown;
        ChartSweepView view(shown.chart);
        bool raised = false;
        // What runs while the window handles its events can leave the flags set, as painting
        // and layout code does; here a handler does it on purpose.
        QTimer::singleShot(0, [&] {
            std::feraiseexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO);
            raised = true;
        });
        modal::ClearFloatFaults();
        if (waiting) {
            ReadyAfterEvents result(shown.Viewport());
            view.WaitForResult(result);
        } else {
            view.ProcessPendingEvents();
        }
        QVERIFY(raised);
        QVERIFY(!modal::FloatFaultPending());
    }

    void coloursAreReadAsBgr_data() {
        QTest::addColumn<modal::VclColor>("color");
        QTest::addColumn<QColor>("drawn");
        QTest::newRow("red") << modal::VclColor{0x0000FF} << QColor(255, 0, 0);
        QTest::newRow("green") << modal::VclColor{0x008000} << QColor(0, 128, 0);
        QTest::newRow("blue") << modal::VclColor{0xFF0000} << QColor(0, 0, 255);
        QTest::newRow("every byte its own")
            << modal::VclColor{0x123456} << QColor(0x56, 0x34, 0x12);
    }

    void coloursAreReadAsBgr() {
        QFETCH(modal::VclColor, color);
        QFETCH(QColor, drawn);
        modal::ui::LineChart chart(modal::ui::SweepChartLook());
        ChartSweepView view(chart);
        view.AddPoint(modal::kErrorSeries, 1.0, 2.0, color);
        QCOMPARE(chart.PointColor(modal::kErrorSeries, 0), drawn);
    }
};

QTEST_MAIN(ChartSweepViewTest)
#include "chart_sweep_view_test.moc"
