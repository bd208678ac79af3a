// What the mouse does on the chart: zooms, scrolls, restores the automatic scaling, picks the
// nearest point, names it in a tool tip and asks for the context menu.
#include "ui/chart_navigation.h"

#include <QCategoryAxis>
#include <QChart>
#include <QSignalSpy>
#include <QTest>

#include "chart_support.h"

using modal::testing::Ends;
using modal::testing::RangeOf;
using modal::testing::ShownChart;
using modal::ui::LineChart;

// Each test builds its own ShownChart, so no zoom or data carries over from one to the next. The
// usual course is to add the sweep, record ranges or pixel positions, send mouse events to the
// viewport, then compare axis ranges, signal counts or tool tip text. Positions from PointPosition
// hold only for the ranges at that moment, so they are taken after any zoom or scroll that
// precedes the click.
class ChartNavigationTest : public QObject {
    Q_OBJECT

private slots:

    void leftDragDownRightZooms() {
        ShownChart shown;
        shown.AddSweep();
        const Ends bottom = RangeOf(shown.chart.BottomAxis());
        const Ends left = RangeOf(shown.chart.LeftAxis());
        // The plot area and both ranges are read before the drag, because the expected values come
        // from the scale the pointer moved over, not the zoomed one.
        const QRectF plot = shown.chart.chart()->plotArea();
        const QPoint from = shown.InPlot(0.25, 0.25);
        const QPoint to = shown.InPlot(0.75, 0.5);
        shown.Drag(Qt::LeftButton, from, to);

        QVERIFY(!shown.chart.IsAutoScaled());
        // These turn a pixel into a fraction of the plot. They start from the whole pixels
        // actually sent rather than from 0.25 or 0.75, so rounding in InPlot cannot upset the
        // comparison.
        const auto across = [&](int x) { return (x - plot.left()) / plot.width(); };
        const auto up = [&](int y) { return (plot.bottom() - y) / plot.height(); };
        const double width = bottom.max - bottom.min;
        const double height = left.max - left.min;
        QCOMPARE(RangeOf(shown.chart.BottomAxis()), (Ends{bottom.min + across(from.x()) * width,
                                                          bottom.min + across(to.x()) * width}));
        // Pixel rows grow downwards while values grow upwards, so the drag's lower end gives the
        // new minimum. Dragging from a quarter to half of the way down keeps the values between
        // about 0.5 and 0.75 of the old height.
        QCOMPARE(RangeOf(shown.chart.LeftAxis()),
                 (Ends{left.min + up(to.y()) * height, left.min + up(from.y()) * height}));
    }

    // Offsets are in pixels. A drag that is long in one direction restores the scaling unless it
    // goes clearly both right and down: (40, 10) restores, while (16, 16) is too short to do
    // anything.
    void otherLeftDragsRestoreAutoScale_data() {
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<bool>("restores");
        QTest::newRow("up and left") << QPoint(-40, -40) << true;
        QTest::newRow("right and up") << QPoint(40, -40) << true;
        QTest::newRow("left and down") << QPoint(-40, 40) << true;
        QTest::newRow("right, hardly down") << QPoint(40, 10) << true;
        QTest::newRow("down, hardly right") << QPoint(10, 40) << true;
        QTest::newRow("short") << QPoint(16, 16) << false;
        QTest::newRow("short back") << QPoint(-12, -16) << false;
    }

    void otherLeftDragsRestoreAutoScale() {
        QFETCH(QPoint, offset);
        QFETCH(bool, restores);
        ShownChart shown;
        shown.AddSweep();
        const Ends fitted = RangeOf(shown.chart.BottomAxis());
        shown.Drag(Qt::LeftButton, shown.InPlot(0.2, 0.2), shown.InPlot(0.6, 0.6));
        const Ends zoomed = RangeOf(shown.chart.BottomAxis());
        // The chart is zoomed first because restoring would be invisible on a fitted one. Unless
        // the two ranges differ, the last comparison could not tell the outcomes apart.
        QVERIFY(!(zoomed == fitted));

        const QPoint from = shown.InPlot(0.5, 0.5);
        shown.Drag(Qt::LeftButton, from, from + offset);
        QCOMPARE(shown.chart.IsAutoScaled(), restores);
        // For the short drags this also shows that they did not zoom further, since the range must
        // still be the one from the first drag.
        QCOMPARE(RangeOf(shown.chart.BottomAxis()), restores ? fitted : zoomed);
    }

    void rightDragScrolls() {
        ShownChart shown;
        shown.AddSweep();
        QSignalSpy popups(&shown.chart, &LineChart::ContextPopup);
        const Ends bottom = RangeOf(shown.chart.BottomAxis());
        const Ends right = RangeOf(shown.chart.RightAxis());
        const QRectF plot = shown.chart.chart()->plotArea();
        const QPoint from = shown.InPlot(0.5, 0.5);
        const QPoint by(50, -30);
        shown.Drag(Qt::RightButton, from, from + by);

        // The right button also opens the context menu on a plain click, so a drag must not end in
        // a popup.
        QCOMPARE(popups.count(), 0);
        QVERIFY(!shown.chart.IsAutoScaled());
        // The data follow the pointer right and up, so the ranges go left and down.
        const double shift_x = -by.x() / plot.width() * (bottom.max - bottom.min);
        // No sign change here, unlike shift_x: moving up is already negative in pixels. On a plot
        // 300 pixels high with a range of 120, -30 pixels gives -30 / 300 * 120 = -12, so both
        // ends drop by 12.
        const double shift_y = by.y() / plot.height() * (right.max - right.min);
        QCOMPARE(RangeOf(shown.chart.BottomAxis()),
                 (Ends{bottom.min + shift_x, bottom.max + shift_x}));
        QCOMPARE(RangeOf(shown.chart.RightAxis()),
                 (Ends{right.min + shift_y, right.max + shift_y}));
    }

    void doubleClickPicksTheNearestPoint() {
        ShownChart shown;
        QSignalSpy picked(&shown.chart, &LineChart::PointDoubleClicked);
        // An empty chart has nothing to pick.
        QTest::mouseDClick(shown.Viewport(), Qt::LeftButton, {}, shown.InPlot(0.5, 0.5));
        QCOMPARE(picked.count(), 0);

        shown.AddSweep();
        const QPoint near_e =
            shown.chart.PointPosition(0, {4.0, 3.0 / 4.0}).toPoint() + QPoint(3, -2);
        QTest::mouseDClick(shown.Viewport(), Qt::LeftButton, {}, near_e);
        QCOMPARE(picked.count(), 1);
        // The signal carries the point's own value, not the value under the pointer, which was a
        // few pixels away.
        QCOMPARE(picked.back().front().toPointF(), QPointF(4.0, 3.0 / 4.0));
        // A point of the right axis's series counts as well.
        const QPoint near_peak = shown.chart.PointPosition(1, {6.5, 110.0}).toPoint();
        QTest::mouseDClick(shown.Viewport(), Qt::LeftButton, {}, near_peak);
        QCOMPARE(picked.back().front().toPointF(), QPointF(6.5, 110.0));
        // The right button picks nothing.
        QTest::mouseDClick(shown.Viewport(), Qt::RightButton, {}, near_e);
        QCOMPARE(picked.count(), 2);

        // Scrolled a few pixels right, the last e point lies beyond the plot area's edge: not on
        // screen, not picked, though the pointer is near it.
        const QPoint scroll(6, 0);
        // The count stays at 2 from here on, so a wrongly accepted click would show up as 3.
        shown.Drag(Qt::RightButton, shown.InPlot(0.5, 0.5), shown.InPlot(0.5, 0.5) + scroll);
        const QPointF last = shown.chart.PointPosition(0, {7.0, 3.0 / 7.0});
        // Makes sure the point really is outside the plot; otherwise the missing pick below would
        // prove nothing.
        QVERIFY(last.x() > shown.chart.chart()->plotArea().right() + 1.0);
        // The click lands just inside the right edge, roughly seven pixels from the hidden point.
        // That is within the reach tested in pickReachesAFewPixels, so distance alone would not
        // rule the point out.
        const QPoint inside_edge(static_cast<int>(shown.chart.chart()->plotArea().right()) - 1,
                                 last.toPoint().y() - 1);
        QTest::mouseDClick(shown.Viewport(), Qt::LeftButton, {}, inside_edge);
        QCOMPARE(picked.count(), 2);
    }

    // The reach is a circle, not a square: (0, -8) is 8 pixels away and picks, while (-6, -6) is
    // about 8.5 away and does not, though each coordinate is below 8.
    void pickReachesAFewPixels_data() {
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<bool>("picks");
        QTest::newRow("on the point") << QPoint(0, 0) << true;
        QTest::newRow("near") << QPoint(3, -2) << true;
        QTest::newRow("at the radius") << QPoint(0, -8) << true;
        QTest::newRow("just beyond") << QPoint(-6, -6) << false;
        QTest::newRow("empty plot") << QPoint(0, -40) << false;
    }

    void pickReachesAFewPixels() {
        QFETCH(QPoint, offset);
        QFETCH(bool, picks);
        ShownChart shown;
        shown.AddSweep();
        // The text joins series index and x value, so series 0 at x = 4.0 reads "0:4".
        shown.chart.SetToolTipText([](const modal::ui::ChartHit& hit) {
            return QString("%1:%2").arg(hit.series).arg(hit.value.x());
        });
        QSignalSpy picked(&shown.chart, &LineChart::PointDoubleClicked);
        const QPoint at = shown.chart.PointPosition(0, {4.0, 3.0 / 4.0}).toPoint() + offset;
        QTest::mouseDClick(shown.Viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(picked.count(), picks ? 1 : 0);
        // Double click and tool tip are tried at the same pixel, so the two must agree on what is
        // within reach.
        QCOMPARE(shown.chart.ToolTipAt(at), picks ? QString("0:4") : QString());
    }

    void titlesAndLimitPickNothing() {
        ShownChart shown;
        shown.AddSweep();
        // With a text function set, an empty tool tip below means that no point was hit, not that
        // no text was asked for.
        shown.chart.SetToolTipText([](const modal::ui::ChartHit& hit) {
            return QString("%1:%2").arg(hit.series).arg(hit.value.x());
        });
        QSignalSpy picked(&shown.chart, &LineChart::PointDoubleClicked);
        const QRect left_title = shown.chart.VerticalTitleRect(Qt::AlignLeft).toRect();
        // Clicks and ToolTipAt take viewport coordinates, whereas the title's rectangle is in the
        // chart widget's, hence the mapFrom.
        const QList<QPoint> nowhere = {
            QPoint(shown.Viewport()->width() / 2, 6),  // the chart's title
            shown.Viewport()->mapFrom(&shown.chart, left_title.center()),
            shown.chart.PointPosition(2, {3.0, 50.0}).toPoint(),  // the limit's line
        };
        for (const QPoint& at : nowhere) {
            QTest::mouseDClick(shown.Viewport(), Qt::LeftButton, {}, at);
            QCOMPARE(shown.chart.ToolTipAt(at), QString());
        }
        QCOMPARE(picked.count(), 0);
    }

    // A tool tip needs both a text function and a point within reach; the test adds them one at a
    // time and expects an empty string until both are there.
    void toolTipNamesTheNearestPoint() {
        ShownChart shown;
        const QPoint middle = shown.InPlot(0.5, 0.5);
        QCOMPARE(shown.chart.ToolTipAt(middle), QString());  // none asked for
        shown.chart.SetToolTipText([](const modal::ui::ChartHit& hit) {
            return QString("%1:%2").arg(hit.series).arg(hit.value.x());
        });
        QCOMPARE(shown.chart.ToolTipAt(middle), QString());  // nothing drawn
        shown.AddSweep();
        const QPoint near = shown.chart.PointPosition(1, {3.0, 40.0}).toPoint() + QPoint(1, 1);
        QCOMPARE(shown.chart.ToolTipAt(near), QString("1:3"));
    }

    void rightClickRaisesContextPopup() {
        ShownChart shown;
        QSignalSpy popups(&shown.chart, &LineChart::ContextPopup);
        const QPoint at(100, 80);
        QTest::mouseClick(shown.Viewport(), Qt::RightButton, {}, at);
        QCOMPARE(popups.count(), 1);
        // The signal gives the position in the chart widget's coordinates, not the viewport's
        // where the click was sent.
        QCOMPARE(popups.front().front().toPoint(), shown.Viewport()->mapTo(&shown.chart, at));
        // A right click without movement must not count as a scroll, which would switch automatic
        // scaling off.
        QVERIFY(shown.chart.IsAutoScaled());
        // A left click raises nothing.
        QTest::mouseClick(shown.Viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(popups.count(), 1);
    }

    void zoomHoldsThroughLaterSweeps() {
        ShownChart shown;
        shown.AddSweep();
        shown.Drag(Qt::LeftButton, shown.InPlot(0.2, 0.2), shown.InPlot(0.6, 0.6));
        const Ends zoomed = RangeOf(shown.chart.BottomAxis());

        // The next sweep clears and redraws; the zoom stays.
        for (int series = 0; series < 3; ++series) {
            shown.chart.ClearSeries(series);
        }
        // Each entry is series, x, y. The new x values, 10 to 20, lie beyond the first sweep's, so
        // a refit would clearly change the bottom range.
        shown.Add({{0, 10, 1}, {0, 20, 2}, {1, 10, 5}, {2, 20, 6}});
        QCOMPARE(RangeOf(shown.chart.BottomAxis()), zoomed);

        const QPoint from = shown.InPlot(0.5, 0.5);
        // Up and left is one of the drags that restore automatic scaling; it must fit the data now
        // on the chart, not return to the range from before the zoom.
        shown.Drag(Qt::LeftButton, from, from - QPoint(30, 30));
        QCOMPARE(RangeOf(shown.chart.BottomAxis()), (Ends{10, 20}));
        // Only series 0 counts here, with values 1 and 2; the 5 and 6 of series 1 and 2 must not
        // stretch the left axis.
        QCOMPARE(RangeOf(shown.chart.LeftAxis()), (Ends{1, 2}));
    }
};

// Creates the application object the widgets need and runs the private slots, calling a test once
// for each row of its _data function. The .moc include below is needed because the Q_OBJECT class
// is declared in a .cpp file.
QTEST_MAIN(ChartNavigationTest)
#include "chart_navigation_test.moc"
