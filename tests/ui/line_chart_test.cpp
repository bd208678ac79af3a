// The chart's series: points kept in the order of x, and handed to the screen frame by frame
// without a frame ever showing other than a fresh chart would.
#include "ui/line_chart.h"

#include <array>

#include <QCategoryAxis>
#include <QLineSeries>
#include <QSignalSpy>
#include <QTest>

#include "chart_support.h"
#include "engine/sweep/chart_series.h"
#include "engine/sweep/sweep_view.h"

using modal::testing::Drawing;
using modal::testing::kBlue;
using modal::testing::kGreen;
using modal::testing::kRed;
using modal::testing::PictureDrawn;
using modal::testing::RangeOf;
using modal::testing::ShownChart;

namespace {

/// A step of a test's sequence of changes to a chart.
struct Change {
    enum Kind { kAdd, kClear, kFrame } kind;

    int series = 0;
    double x = 0.0;
    double y = 0.0;
    QRgb color = kBlue;
};

}  // namespace

Q_DECLARE_METATYPE(QList<Change>)

class LineChartTest : public QObject {
    Q_OBJECT

private slots:

    void pointsKeepAscendingX() {
        ShownChart shown;
        shown.chart.AddPoint(0, 1, 10, kBlue);
        shown.chart.AddPoint(0, 3, 30, kGreen);
        shown.chart.AddPoint(0, 2, 20, kRed);
        shown.chart.AddPoint(0, 2, 21, kBlue);  // after the point with the same x
        shown.chart.FlushPoints();
        const QList<QPointF> points = shown.chart.Series(0)->points();
        QCOMPARE(points, (QList<QPointF>{{1, 10}, {2, 20}, {2, 21}, {3, 30}}));
        QCOMPARE(shown.chart.PointColor(0, 1), QColor(Qt::red));
        QCOMPARE(shown.chart.PointColor(0, 2), QColor(Qt::blue));
        QCOMPARE(shown.chart.PointColor(0, 3), QColor(0, 128, 0));
    }

    void framesHandOverOnlyNewPoints() {
        ShownChart shown;
        QSignalSpy replaced(shown.chart.Series(0), &QLineSeries::pointsReplaced);
        for (int frame = 0; frame < 5; ++frame) {
            for (int i = 0; i < 10; ++i) {
                shown.chart.AddPoint(0, 10 * frame + i, i, kBlue);
            }
            shown.chart.FlushPoints();
        }
        QCOMPARE(replaced.count(), 1);  // the first frame only
        QCOMPARE(shown.chart.Series(0)->count(), 50);
        QCOMPARE(shown.chart.Series(0)->points().back(), QPointF(49, 9));
    }

    void laterFramesShowWhatAFreshChartShows_data() {
        QTest::addColumn<QList<Change>>("changes");
        const auto add = [](int series, double x, double y, QRgb color = kBlue) {
            return Change{Change::kAdd, series, x, y, color};
        };
        const Change frame{Change::kFrame};
        const Change clear{Change::kClear};
        QTest::newRow("added after a frame")
            << QList<Change>{add(0, 1, 1), add(0, 2, 3), frame,        add(0, 3, 2, kGreen),
                             add(1, 1, 5), frame,        add(0, 4, 4), add(1, 4, 9, kRed)};
        QTest::newRow("inserted before what is shown")
            << QList<Change>{add(0, 1, 1),         add(0, 3, 3), add(0, 4, 1), frame,
                             add(0, 2, 5, kGreen), frame,        add(0, 5, 2)};
        QTest::newRow("inserted after what is shown, before a frame")
            << QList<Change>{add(0, 1, 1),       add(0, 2, 3),         frame,
                             add(0, 5, 2, kRed), add(0, 3, 6, kGreen), add(0, 4, 0)};
        QTest::newRow("cleared and drawn again")
            << QList<Change>{add(0, 1, 1),  add(0, 2, 3),  add(2, 1, 8), frame,        clear,
                             add(0, 10, 2), add(0, 20, 1), frame,        add(0, 30, 5)};
    }

    void laterFramesShowWhatAFreshChartShows() {
        QFETCH(QList<Change>, changes);
        ShownChart later;
        std::array<QList<Change>, modal::kChartSeriesCount> kept;
        for (const Change& change : changes) {
            if (change.kind == Change::kAdd) {
                later.chart.AddPoint(change.series, change.x, change.y, change.color);
                kept[static_cast<std::size_t>(change.series)].append(change);
            } else if (change.kind == Change::kClear) {
                later.chart.ClearSeries(0);
                kept[0].clear();
            } else {
                later.chart.FlushPoints();
                QTest::qWait(1);
            }
        }
        later.chart.FlushPoints();

        ShownChart fresh;
        for (const QList<Change>& series : kept) {
            for (const Change& change : series) {
                fresh.chart.AddPoint(change.series, change.x, change.y, change.color);
            }
        }
        fresh.chart.FlushPoints();
        QTest::qWait(20);
        for (int series = 0; series < modal::kChartSeriesCount; ++series) {
            QCOMPARE(later.chart.Series(series)->points(), fresh.chart.Series(series)->points());
        }
        QCOMPARE(RangeOf(later.chart.BottomAxis()), RangeOf(fresh.chart.BottomAxis()));
        QCOMPARE(RangeOf(later.chart.LeftAxis()), RangeOf(fresh.chart.LeftAxis()));
        QCOMPARE(PictureDrawn(later.chart, Drawing::kAuto),
                 PictureDrawn(fresh.chart, Drawing::kAuto));
        // The same again by columns: the summaries of the points must agree too.
        QCOMPARE(PictureDrawn(later.chart, Drawing::kColumns),
                 PictureDrawn(fresh.chart, Drawing::kColumns));
    }
};

QTEST_MAIN(LineChartTest)
#include "line_chart_test.moc"
