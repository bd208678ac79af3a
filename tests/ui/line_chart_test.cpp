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
#include "support.h"
#include "ui/response_chart.h"

using modal::testing::CountPixels;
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
    // `kClear` empties series 0 and `kFrame` flushes what was added so far. `kind` has no default,
    // so a change is written `Change{Change::kFrame}` and the fields below keep theirs.
    enum Kind { kAdd, kClear, kFrame } kind;

    // Read for `kAdd` alone: a clear acts on series 0 whatever stands here.
    int series = 0;
    double x = 0.0;
    double y = 0.0;
    QRgb color = kBlue;
};

/// The shading's colour.
const QColor kShade(255, 226, 226);

// The texts keep the order of the legend's entries, so a test can compare the whole list or look
// at the last one.
QStringList LegendTexts(const modal::ui::LineChart& chart) {
    QStringList texts;
    for (const modal::ui::LegendEntry& entry : chart.LegendEntries()) {
        texts.append(entry.text);
    }
    return texts;
}

/// The plot area in the widget's coordinates.
QRect PlotRect(ShownChart& shown) {
    // `InPlot` answers in the viewport's coordinates, while the legend's rectangle is in the
    // widget's. Without this shift the two could not be compared.
    const QPoint viewport = shown.Viewport()->pos();
    return {shown.InPlot(0.0, 0.0) + viewport, shown.InPlot(1.0, 1.0) + viewport};
}

}  // namespace

// Lets the list travel in a QVariant, which `addColumn` and `QFETCH` rely on. The macro has to
// stand outside any namespace and after `Change` is complete.
Q_DECLARE_METATYPE(QList<Change>)

class LineChartTest : public QObject {
    Q_OBJECT

private slots:

    void pointsKeepAscendingX() {
        ShownChart shown;
        shown.chart.AddPoint(0, 1, 10, kBlue);
        shown.chart.AddPoint(0, 3, 30, kGreen);
        // Comes third but belongs between 1 and 3, so the order cannot simply be that of the
        // calls.
        shown.chart.AddPoint(0, 2, 20, kRed);
        shown.chart.AddPoint(0, 2, 21, kBlue);  // after the point with the same x
        shown.chart.FlushPoints();
        const QList<QPointF> points = shown.chart.Series(0)->points();
        QCOMPARE(points, (QList<QPointF>{{1, 10}, {2, 20}, {2, 21}, {3, 30}}));
        // Colours are looked up by place in the sorted series, so they must move with their
        // points: the green one was added second and ends at index 3.
        QCOMPARE(shown.chart.PointColor(0, 1), QColor(Qt::red));
        QCOMPARE(shown.chart.PointColor(0, 2), QColor(Qt::blue));
        QCOMPARE(shown.chart.PointColor(0, 3), QColor(0, 128, 0));
    }

    void framesHandOverOnlyNewPoints() {
        ShownChart shown;
        // `QLineSeries` emits this signal when its whole list is replaced, not when points are
        // appended. The spy has to be in place before the first flush to count that one too.
        QSignalSpy replaced(shown.chart.Series(0), &QLineSeries::pointsReplaced);
        for (int frame = 0; frame < 5; ++frame) {
            for (int i = 0; i < 10; ++i) {
                // x runs on from frame to frame, so each batch lies after what is already shown:
                // frame 3 with i = 4 gives x = 34, and the last point is (49, 9).
                shown.chart.AddPoint(0, 10 * frame + i, i, kBlue);
            }
            shown.chart.FlushPoints();
        }
        QCOMPARE(replaced.count(), 1);  // the first frame only
        QCOMPARE(shown.chart.Series(0)->count(), 50);
        QCOMPARE(shown.chart.Series(0)->points().back(), QPointF(49, 9));
    }

    // Each row leaves points waiting after its last frame; the test's closing flush hands them
    // over.
    void laterFramesShowWhatAFreshChartShows_data() {
        QTest::addColumn<QList<Change>>("changes");
        const auto add = [](int series, double x, double y, QRgb color = kBlue) {
            return Change{Change::kAdd, series, x, y, color};
        };
        const Change frame{Change::kFrame};
        const Change clear{Change::kClear};
        // Series 1 has no points in the first frame and gets its first one only in the second.
        QTest::newRow("added after a frame")
            << QList<Change>{add(0, 1, 1), add(0, 2, 3), frame,        add(0, 3, 2, kGreen),
                             add(1, 1, 5), frame,        add(0, 4, 4), add(1, 4, 9, kRed)};
        // x = 2 falls between the shown 1 and 3, so appending would break the order.
        QTest::newRow("inserted before what is shown")
            << QList<Change>{add(0, 1, 1),         add(0, 3, 3), add(0, 4, 1), frame,
                             add(0, 2, 5, kGreen), frame,        add(0, 5, 2)};
        // The waiting points 5, 3, 4 are out of order among themselves, yet all lie after the
        // shown 2.
        QTest::newRow("inserted after what is shown, before a frame")
            << QList<Change>{add(0, 1, 1),       add(0, 2, 3),         frame,
                             add(0, 5, 2, kRed), add(0, 3, 6, kGreen), add(0, 4, 0)};
        // The clear takes away series 0 only. Series 2 keeps its point (1, 8), which still counts
        // for the axes and the picture.
        QTest::newRow("cleared and drawn again")
            << QList<Change>{add(0, 1, 1),  add(0, 2, 3),  add(2, 1, 8), frame,        clear,
                             add(0, 10, 2), add(0, 20, 1), frame,        add(0, 30, 5)};
    }

    // Plays the changes on one chart with frames in between, and gives a second chart only the
    // points that survive, in a single frame. Points, axis ranges and pixels of the two must then
    // agree.
    void laterFramesShowWhatAFreshChartShows() {
        QFETCH(QList<Change>, changes);
        ShownChart later;
        // What a fresh chart would be given, by series. It has to follow each add and clear made
        // on `later`, or the comparison means nothing.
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
                // Gives the event loop a turn, so that the chart can react to this frame before
                // the next changes arrive.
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
        // Lets both charts handle their pending events before they are compared.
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

    void legendNamesTheCurvesAndTheShading() {
        // It names what is drawn: nothing on an empty chart, a curve once it has points.
        ShownChart shown;
        QVERIFY(shown.chart.LegendRect().isEmpty());
        shown.Add({{0, 1.0, 3.0}, {0, 2.0, 1.5}});
        QCOMPARE(LegendTexts(shown.chart), QStringList{"e(alfa)"});
        shown.AddSweep();
        QCOMPARE(LegendTexts(shown.chart), (QStringList{"e(alfa)", "max|u|", "u0"}));
        const QRect legend = shown.chart.LegendRect();
        QVERIFY(!legend.isEmpty());
        // Above the plot, where no curve is drawn, and clear of the value axes' titles.
        QVERIFY(legend.bottom() < PlotRect(shown).top());
        QVERIFY(legend.left() > 0 && legend.right() < shown.chart.width());
        QVERIFY(!legend.intersects(shown.chart.VerticalTitleRect(Qt::AlignLeft).toRect()));
        QVERIFY(!legend.intersects(shown.chart.VerticalTitleRect(Qt::AlignRight).toRect()));

        // In the copy of the chart and on screen alike, each in the colour of its curve.
        for (const QImage& picture : {shown.chart.RenderPicture(), shown.chart.grab().toImage()}) {
            // The legend's rectangle is used as pixel coordinates here, so the picture must have
            // one pixel to a unit of the widget.
            const QImage row = picture.copy(legend);
            QVERIFY(CountPixels(row, Qt::blue) >= 10);
            QVERIFY(CountPixels(row, QColor(0, 128, 0)) >= 10);
            QVERIFY(CountPixels(row, Qt::red) >= 10);
            // No shading is set yet. This zero is what gives the later count of at least 20 its
            // meaning.
            QCOMPARE(CountPixels(row, kShade), 0);
        }

        // The shading gets its entry while it shows, and only then.
        shown.chart.SetShadedFrom(4.2);
        QCOMPARE(LegendTexts(shown.chart).back(), QString("ρ ≥ 1: неустойчиво"));
        // Asked for again, since the added entry widens the legend; `legend` still holds the
        // earlier rectangle.
        const QRect shaded = shown.chart.LegendRect();
        QVERIFY(shaded.width() > legend.width());
        QVERIFY(shaded.bottom() < PlotRect(shown).top());
        QVERIFY(CountPixels(shown.chart.RenderPicture().copy(shaded), kShade) >= 20);
        shown.chart.SetShadedFrom(100.0);  // beyond the data
        // A shading that starts past the data is set but not visible, so only the three curves
        // keep their entries.
        QCOMPARE(LegendTexts(shown.chart).size(), 3);
        shown.chart.SetShadedFrom(std::nullopt);
        QCOMPARE(LegendTexts(shown.chart).size(), 3);
    }

    void legendStaysClearOfTheTitle() {
        // The title is blue as e(alfa) is: inside the legend, pure blue lies on its line alone.
        ShownChart shown;
        shown.AddSweep();
        const QRect legend = shown.chart.LegendRect();
        // In this format each pixel is opaque, so it can be compared directly with
        // `QColor::rgb()`, whose alpha is 255.
        const QImage picture = shown.chart.RenderPicture().convertToFormat(QImage::Format_RGB32);
        int blue_rows = 0;
        for (int y = legend.top(); y <= legend.bottom(); ++y) {
            bool blue = false;
            for (int x = legend.left(); x <= legend.right(); ++x) {
                blue = blue || picture.pixel(x, y) == QColor(Qt::blue).rgb();
            }
            // Counts rows, not pixels: a line sample 20 pixels long and one high gives 1, while
            // letters of the title reaching in would add rows of their own.
            blue_rows += blue ? 1 : 0;
        }
        QCOMPARE(blue_rows, 1);
    }

    void chartsWithoutEntriesHaveNoLegend() {
        modal::ui::LineChart chart(modal::ui::ResponseChartLook(5.0F));
        // Even a shading brings up no legend on a chart with this look.
        chart.SetShadedFrom(0.5);
        QVERIFY(chart.LegendEntries().empty());
        QVERIFY(chart.LegendRect().isEmpty());
    }

    void hoverOverTheShadingSaysWhatItIs() {
        ShownChart shown;
        shown.AddSweep();
        // Fractions of the plot's width and height. The first spot must lie right of x = 6 and the
        // second left of it, so the sweep's range matters here.
        const QPoint shaded = shown.InPlot(0.9, 0.1);
        const QPoint clear = shown.InPlot(0.2, 0.1);
        shown.chart.SetShadedFrom(6.0);
        QCOMPARE(shown.chart.ToolTipAt(shaded), QString());  // none asked for
        shown.chart.SetShadeToolTipText([](double from) { return QString("from %1").arg(from); });
        // The function receives the start of the shading, 6.0, which `arg` writes as "6".
        QCOMPARE(shown.chart.ToolTipAt(shaded), QString("from 6"));
        QCOMPARE(shown.chart.ToolTipAt(clear), QString());
        // A point's own tool tip comes first.
        shown.chart.SetToolTipText([](const modal::ui::ChartHit&) { return QString("point"); });
        // With x = 6.5 the point lies inside the shading that starts at 6, so both texts could
        // apply and the order of precedence is really tested.
        const QPoint point = shown.chart.PointPosition(0, {6.5, 3.0 / 6.5}).toPoint();
        QCOMPARE(shown.chart.ToolTipAt(point), QString("point"));
        QCOMPARE(shown.chart.ToolTipAt(shaded), QString("from 6"));
        shown.chart.SetShadedFrom(std::nullopt);
        // The text function is still set; without a shading it has nothing to describe.
        QCOMPARE(shown.chart.ToolTipAt(shaded), QString());
    }
};

// Creates the application object that widgets need, then runs the private slots. The include below
// is needed because the `Q_OBJECT` class is defined in a source file.
QTEST_MAIN(LineChartTest)
#include "line_chart_test.moc"
