// How the curves are drawn: each segment in its end point's colour, and dense curves by pixel
// columns exactly as every segment would be drawn by columns.
#include "ui/segment_layer.h"

#include <random>
#include <span>

#include <QTest>

#include "chart_support.h"
#include "support.h"

using modal::testing::CountPixels;
using modal::testing::Drawing;
using modal::testing::kBlue;
using modal::testing::kGreen;
using modal::testing::kRed;
using modal::testing::PictureDrawn;
using modal::testing::ShownChart;
using modal::ui::LineChart;

namespace {

/// A sweep-like chart: a random walk on Series1, spikes on Series2 and a level on Series3,
/// `count` points each, with a run of other colours on Series1 when `recolour` is set.
void AddDense(LineChart& chart, int count, bool recolour, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> move(-1.0, 1.0);
    double e = 0.0;
    for (int i = 0; i < count; ++i) {
        const double alfa = 1.0 + 0.001 * i;
        e += move(random);
        const bool other = recolour && (i / 500) % 3 == 1;
        chart.AddPoint(0, alfa, e, other ? (i % 7 == 0 ? kRed : kGreen) : kBlue);
        chart.AddPoint(1, alfa, random() % 101 == 0 ? 500.0 : 10.0 + move(random), kGreen);
        chart.AddPoint(2, alfa, 50.0, kRed);
    }
}

/// How many pixels of `color` in `picture` have no curve's pixel within a pixel of them in
/// `other` (curves drawn later may cover others differently).
qsizetype PixelsAwayFrom(const QImage& picture, const QImage& other, QColor color) {
    const auto is_curve = [](QRgb pixel) {
        return pixel == QColor(Qt::blue).rgb() || pixel == QColor(0, 128, 0).rgb() ||
               pixel == QColor(Qt::red).rgb();
    };
    const auto inside = [](const QImage& image, int x, int y) {
        return x >= 0 && y >= 0 && x < image.width() && y < image.height();
    };
    const auto has = [&](const QImage& image, int x, int y) {
        return inside(image, x, y) && image.pixel(x, y) == color.rgb();
    };
    qsizetype away = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (!has(picture, x, y)) {
                continue;
            }
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy) {
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    near = inside(other, x + dx, y + dy) && is_curve(other.pixel(x + dx, y + dy));
                }
            }
            away += near ? 0 : 1;
        }
    }
    return away;
}

}  // namespace

class SegmentLayerTest : public QObject {
    Q_OBJECT

private slots:

    void segmentsTakeTheirEndPointsColour() {
        ShownChart shown;
        // Series1's own colour is red: it must not show, the points carry their own.
        shown.chart.AddPoint(0, 1, 1, kBlue);
        shown.chart.AddPoint(0, 2, 2, kBlue);
        shown.chart.AddPoint(0, 3, 1, kGreen);
        shown.chart.FlushPoints();
        QTest::qWait(20);
        const QImage picture = shown.chart.RenderPicture();
        QCOMPARE(picture.size(), shown.chart.size());
        QCOMPARE(CountPixels(picture, Qt::red), 0);
        // The viewport lies one pixel inside the bevel. The title is blue too: look below it.
        const QPointF peak = shown.chart.PointPosition(0, {2, 2}) + shown.Viewport()->pos();
        const double middle = peak.x();
        qsizetype blue = 0;
        qsizetype green = 0;
        for (int y = static_cast<int>(peak.y()) - 1; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QColor color = picture.pixelColor(x, y);
                if (color == Qt::blue) {
                    ++blue;
                    QVERIFY2(x <= middle + 1, qPrintable(QString("blue at %1").arg(x)));
                } else if (color == QColor(0, 128, 0)) {
                    ++green;
                    QVERIFY2(x >= middle - 1, qPrintable(QString("green at %1").arg(x)));
                }
            }
        }
        QVERIFY(blue > 100);
        QVERIFY(green > 100);
    }

    void curvesLookTheSameWhicheverWayTheyAreDrawn_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("recolour");
        QTest::addColumn<QString>("view");
        QTest::addColumn<bool>("by_columns");
        // Few points a column: every segment as a line, where Qt's own line drawing decides
        // each pixel; the ones beyond the edges of a zoom are left out without changing one.
        QTest::newRow("sparse") << 600 << false << "fitted" << false;
        QTest::newRow("sparse, zoomed") << 3000 << true << "zoomed" << false;
        QTest::newRow("sparse, scrolled") << 3000 << false << "scrolled" << false;
        QTest::newRow("dense, zoomed into sparse") << 40000 << false << "deep zoom" << false;
        // Many points a column: by columns, exactly as drawing every segment by columns.
        QTest::newRow("dense") << 40000 << false << "fitted" << true;
        QTest::newRow("dense in colours") << 40000 << true << "fitted" << true;
        QTest::newRow("dense, zoomed") << 60000 << true << "zoomed" << true;
        QTest::newRow("dense, scrolled") << 40000 << true << "scrolled" << true;
    }

    void curvesLookTheSameWhicheverWayTheyAreDrawn() {
        QFETCH(int, count);
        QFETCH(bool, recolour);
        QFETCH(QString, view);
        QFETCH(bool, by_columns);
        ShownChart shown;
        AddDense(shown.chart, count, recolour, static_cast<std::uint32_t>(count));
        shown.chart.FlushPoints();
        QTest::qWait(20);
        if (view == "zoomed") {
            shown.Drag(Qt::LeftButton, shown.InPlot(0.3, 0.05), shown.InPlot(0.6, 0.97));
        } else if (view == "deep zoom") {
            shown.Drag(Qt::LeftButton, shown.InPlot(0.50, 0.05), shown.InPlot(0.53, 0.97));
        } else if (view == "scrolled") {
            shown.Drag(Qt::RightButton, shown.InPlot(0.5, 0.5), shown.InPlot(0.8, 0.3));
        }
        QTest::qWait(20);

        const QImage automatic = PictureDrawn(shown.chart, Drawing::kAuto);
        QVERIFY(CountPixels(automatic, Qt::blue) > 100);
        QVERIFY(CountPixels(automatic, Qt::red) > 100);
        if (by_columns) {
            QCOMPARE(automatic, PictureDrawn(shown.chart, Drawing::kColumns));
            QCOMPARE(automatic, PictureDrawn(shown.chart, Drawing::kSegmentSpans));
            // And where the lines would be, within a pixel, both ways.
            const QImage lines = PictureDrawn(shown.chart, Drawing::kEverySegment);
            for (const QColor color : {QColor(Qt::blue), QColor(0, 128, 0), QColor(Qt::red)}) {
                QCOMPARE(PixelsAwayFrom(automatic, lines, color), 0);
                QCOMPARE(PixelsAwayFrom(lines, automatic, color), 0);
            }
        } else {
            QCOMPARE(automatic, PictureDrawn(shown.chart, Drawing::kEverySegment));
        }
    }

    void aLonePointShows_data() {
        QTest::addColumn<bool>("streamed");
        QTest::newRow("added") << false;
        QTest::newRow("streamed, as the command line draws it") << true;
    }

    void aLonePointShows() {
        // A sweep that draws one point per series: no segment, but a mark in each colour, at
        // the point.
        QFETCH(bool, streamed);
        ShownChart shown;

        const struct {
            int series;
            double y;
            QRgb color;
        } lone[] = {{0, 0.8, kBlue}, {1, 40.0, kGreen}, {2, 10.0, kRed}};

        for (const auto& point : lone) {
            if (streamed) {
                const modal::ui::CurvePoint only{2.5, point.y, point.color};
                shown.chart.SetStreamedSeries(
                    point.series,
                    {1, only, only, 2.5, 2.5, point.y, point.y,
                     [only](std::size_t first, std::span<modal::ui::CurvePoint> buffer) {
                         if (first > 0 || buffer.empty()) {
                             return std::size_t{0};
                         }
                         buffer[0] = only;
                         return std::size_t{1};
                     }});
            } else {
                shown.chart.AddPoint(point.series, 2.5, point.y, point.color);
            }
        }
        shown.chart.FlushPoints();
        QTest::qWait(20);
        const QImage picture = shown.chart.RenderPicture();
        for (const auto& point : lone) {
            const QPoint at = shown.chart.PointPosition(point.series, {2.5, point.y}).toPoint() +
                              shown.Viewport()->pos();
            QCOMPARE(CountPixels(picture.copy(QRect(at - QPoint(4, 4), QSize(9, 9))),
                                 QColor::fromRgb(point.color)),
                     25);
        }
    }
};

QTEST_MAIN(SegmentLayerTest)
#include "segment_layer_test.moc"
