// The sweep's chart: fitting the axes, the segment colours, the mouse, the coalesced redraws
// and the pictures drawn from it, on screen and for the command line.
#include "ui/sweep_chart.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include <QCategoryAxis>
#include <QChart>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLineSeries>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "engine/sweep/recorded_chart.h"
#include "support.h"
#include "ui/chart_png.h"

using modal::testing::CountPixels;
using modal::ui::SweepChart;
using namespace std::chrono_literals;

namespace {

// A VclColor keeps blue in its high byte and red in its low one, the reverse of QRgb: 0xFF0000 is
// drawn as Qt::blue and 0x0000FF as Qt::red.
constexpr modal::VclColor kBlue = 0xFF0000;
constexpr modal::VclColor kGreen = 0x008000;
constexpr modal::VclColor kRed = 0x0000FF;

struct Point {
    // Counts from 0, so 0 is Series1 and 3 is Series4.
    int series;
    double x;
    double y;
};

/// The ends of an axis's range.
struct Ends {
    double min;
    double max;
};

Ends RangeOf(const QCategoryAxis* axis) {
    return {axis->min(), axis->max()};
}

// The comparison is relative, which absorbs rounding in ranges of any size. It gives no slack
// around zero: an end expected to be 0 has to be exactly 0.
bool operator==(const Ends& a, const Ends& b) {
    return qFuzzyCompare(a.min, b.min) && qFuzzyCompare(a.max, b.max);
}

// QCOMPARE finds this by the type of its arguments and prints both ranges when they differ. The
// text is allocated by QTest::toString, and QCOMPARE frees it.
char* toString(const Ends& ends) {
    return QTest::toString(QStringLiteral("[%1, %2]").arg(ends.min).arg(ends.max));
}

/// A chart on screen at the window's initial size.
struct ShownChart {
    // Mouse positions and the plot area mean something only once the window is exposed. A QVERIFY
    // here would merely leave the constructor and let the test go on, so a chart that fails to
    // appear ends the whole run.
    ShownChart() {
        chart.show();
        if (!QTest::qWaitForWindowExposed(&chart)) {
            qFatal("the chart did not appear");
        }
    }

    void Add(const QList<Point>& points, modal::VclColor color = kBlue) {
        for (const Point& point : points) {
            chart.AddPoint(point.series, point.x, point.y, color);
        }
        // Added points may wait for the next frame; flushing hands them to the series now, so that
        // a test can read series and ranges straight after.
        chart.FlushPoints();
    }

    /// The worked example's e(alfa) on Series1 and a rising peak on Series2.
    void AddSweep() {
        // alfa runs from 1 to 7 in steps of 0.5, e falls from 3 to 3/7, the peak climbs from 0 to
        // 120 and the level stays at 50. Tests name points of this data, such as (4, 0.75) for i =
        // 6 and (6.5, 110) for i = 11, so changing it changes what they must expect.
        for (int i = 0; i < 13; ++i) {
            const double alfa = 1.0 + 0.5 * i;
            chart.AddPoint(0, alfa, 3.0 / alfa, kBlue);
            chart.AddPoint(1, alfa, 10.0 * i, kGreen);
            chart.AddPoint(2, alfa, 50.0, kRed);
        }
        chart.FlushPoints();
        QTest::qWait(20);  // laid out for the new labels
    }

    QWidget* Viewport() { return chart.viewport(); }

    /// A point of the plot area, as fractions of its width and height from its top left.
    QPoint InPlot(double across, double down) {
        // Read afresh on each call, since new labels or a zoom can move the plot area. Ask for a
        // position only after the layout has settled, and again after a drag.
        const QRectF plot = chart.chart()->plotArea();
        return QPointF(plot.left() + across * plot.width(), plot.top() + down * plot.height())
            .toPoint();
    }

    // Goes through the halfway point, so the chart sees the pointer move while the button is down
    // and not just a press and a release in different places. Both points are in the viewport's
    // coordinates.
    void Drag(Qt::MouseButton button, QPoint from, QPoint to) {
        QTest::mousePress(Viewport(), button, {}, from);
        QTest::mouseMove(Viewport(), (from + to) / 2);
        QTest::mouseMove(Viewport(), to);
        QTest::mouseRelease(Viewport(), button, {}, to);
    }

    SweepChart chart;
};

/// The dark pixels of `area` in `picture`, cut to the box around them.
QImage Ink(const QImage& picture, QRect area) {
    // Starts as a null rectangle, which uniting ignores, so the box begins at the first dark pixel
    // found. Without any dark pixel it stays empty and so does the result. The area has to lie
    // inside the picture.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // Colour does not matter, only darkness: pure blue has a gray value of 39 and pure red
            // one of 87, so coloured text counts as ink just as black text does.
            if (qGray(picture.pixel(x, y)) < 128) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    // One bit a pixel, where setPixel takes an index and not a colour: 1 is ink, 0 is background.
    // Mismatch compares these indices.
    QImage ink(box.size(), QImage::Format_Mono);
    ink.fill(0);
    for (int y = 0; y < box.height(); ++y) {
        for (int x = 0; x < box.width(); ++x) {
            ink.setPixel(x, y, qGray(picture.pixel(box.left() + x, box.top() + y)) < 128 ? 1 : 0);
        }
    }
    return ink;
}

/// How many pixels differ between two pictures of ink laid over each other at their corners.
int Mismatch(const QImage& a, const QImage& b) {
    // The loop sees only the part both pictures cover, so a difference in area is charged first:
    // 10 by 20 against 12 by 18 starts at |200 - 216| = 16.
    int count = std::abs(a.width() * a.height() - b.width() * b.height());
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            count += a.pixelIndex(x, y) != b.pixelIndex(x, y) ? 1 : 0;
        }
    }
    return count;
}

/// `text` written in `font` and turned by `angle` degrees clockwise, as ink.
QImage TurnedText(const QString& text, const QFont& font, double angle) {
    const QFontMetrics metrics(font);
    // Leaves four pixels around the text, so that strokes reaching past their advance width are
    // not cut off. Ink trims the margin away again.
    QImage line(metrics.horizontalAdvance(text) + 8, metrics.height() + 8, QImage::Format_RGB32);
    line.fill(Qt::white);
    QPainter painter(&line);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The y given to drawText is the baseline, so the ascent is added to bring the top of the text
    // to the margin.
    painter.drawText(4, 4 + metrics.ascent(), text);
    // The painter has to let go of the image before it is read and turned.
    painter.end();
    // With y pointing down, a positive angle turns clockwise. The result is sized to hold the
    // turned picture, so at 90 degrees width and height change places.
    const QImage turned = line.transformed(QTransform().rotate(angle));
    return Ink(turned, turned.rect());
}

/// The value axis's labels as drawn, in the widget's coordinates.
QList<QRectF> DrawnLabels(SweepChart& chart, QCategoryAxis* axis) {
    // The bottom axis may have labels of the same text: those lie under the plot area.
    const QRectF plot = chart.chart()->plotArea().translated(chart.viewport()->pos());
    QList<QRectF> rects;
    const QStringList labels = axis->categoriesLabels();
    for (QGraphicsItem* item : chart.scene()->items()) {
        auto* text = dynamic_cast<QGraphicsTextItem*>(item);
        // The labels are found in the scene by their text, and hidden ones are passed over.
        if (text != nullptr && text->isVisible() && labels.contains(text->toPlainText())) {
            // Goes from scene to viewport and then, by the viewport's offset, to the chart widget,
            // the coordinates in which the title rectangles are given too.
            const QRectF in_view = chart.mapFromScene(text->sceneBoundingRect()).boundingRect();
            const QRectF rect = in_view.translated(chart.viewport()->pos());
            if (rect.center().y() < plot.bottom()) {
                rects.append(rect);
            }
        }
    }
    return rects;
}

/// A run's result that comes only once the window has handled its events: a timer has fired
/// and the chart has been repainted. A view that waits without handling them would wait for
/// ever; after some seconds this one gives up instead, so that the test fails rather than hangs.
class ReadyAfterEvents final : public modal::PendingResult {
public:
    // Both conditions depend on the event loop: the timer fires only when events are handled, and
    // the update it asks for is painted only when they are handled again. The painted widget has
    // to outlive this object, so declare the chart first.
    explicit ReadyAfterEvents(QWidget* painted) : painted_(painted) {
        painted_->installEventFilter(&paints_);
        QTimer::singleShot(0, [this] {
            timer_fired = true;
            painted_->update();
        });
    }

    ~ReadyAfterEvents() { painted_->removeEventFilter(&paints_); }

    bool Ready() override { return timer_fired && paints_.count > 0; }

    // Handles no events itself; that is left to the caller between calls. It sleeps a millisecond
    // at most whatever the timeout, so with timeouts of 1 ms or more giving up takes over 10,000
    // calls, at least ten seconds. Giving up also returns true, which ends the caller's loop, so a
    // test has to look at gave_up to tell the two apart.
    bool WaitFor(std::chrono::milliseconds timeout) override {
        std::this_thread::sleep_for(std::min(timeout, 1ms));
        if (++waits_ > kGiveUpAfter) {
            gave_up = true;
        }
        return Ready() || gave_up;
    }

    // Blocks the thread without handling events, so a caller that relies on this alone, before the
    // timer and the repaint have come, ends with gave_up set.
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
            // Lets the event go on to the widget: the filter counts paints but must not swallow
            // them.
            return false;
        }

        int count = 0;
    };

    static constexpr int kGiveUpAfter = 10'000;

    QWidget* painted_;
    PaintCounter paints_;
    int waits_ = 0;
};

/// A sweep-like chart: a random walk on Series1, spikes on Series2 and a level on Series3,
/// `count` points each, with a run of other colours on Series1 when `recolour` is set.
void AddDense(SweepChart& chart, int count, bool recolour, std::uint32_t seed) {
    // The seed fixes the sequence, so a failing row fails again in the same way. All draws come
    // from this one generator: adding or dropping one shifts every value after it.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> move(-1.0, 1.0);
    double e = 0.0;
    for (int i = 0; i < count; ++i) {
        const double alfa = 1.0 + 0.001 * i;
        e += move(random);
        // Colours change in runs of 500 points, and the second of every three runs is the other
        // one: points 500 to 999, then 2000 to 2499. Inside such a run every seventh point is red
        // among green, which breaks the curve into very short stretches of one colour.
        const bool other = recolour && (i / 500) % 3 == 1;
        chart.AddPoint(0, alfa, e, other ? (i % 7 == 0 ? kRed : kGreen) : kBlue);
        // About one point in 101 is a spike to 500 above a base between 9 and 11. A drawing that
        // thins out points would lose such single spikes.
        chart.AddPoint(1, alfa, random() % 101 == 0 ? 500.0 : 10.0 + move(random), kGreen);
        chart.AddPoint(2, alfa, 50.0, kRed);
    }
}

using Drawing = SweepChart::CurveDrawing;

// The way of drawing stays set on the chart afterwards. The pictures are brought to one format, so
// that comparing two of them compares only their pixels.
QImage PictureDrawn(SweepChart& chart, Drawing drawing) {
    chart.SetCurveDrawing(drawing);
    return chart.RenderPicture().convertToFormat(QImage::Format_RGB32);
}

/// How many pixels of `color` in `picture` have no curve's pixel within a pixel of them in
/// `other` (curves drawn later may cover others differently).
qsizetype PixelsAwayFrom(const QImage& picture, const QImage& other, QColor color) {
    // Any of the three curve colours counts as a curve, because where curves cross, a different
    // one may lie on top in the other picture.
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
            // Searches the three by three square around the pixel and stops at the first hit. A
            // blue pixel at (10, 10) is near if the other picture has red at (11, 9). Positions
            // beyond the border are skipped.
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy) {
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    near = inside(other, x + dx, y + dy) && is_curve(other.pixel(x + dx, y + dy));
                }
            }
            away += near ? 0 : 1;
        }
    }
    // Works in one direction only: a curve that is in the other picture but lacking in this one
    // goes unnoticed, so callers ask both ways.
    return away;
}

/// A step of a test's sequence of changes to a chart.
struct Change {
    // Only kAdd uses the fields below. kFrame flushes the points added so far, and kClear empties
    // Series1, whatever series says.
    enum Kind { kAdd, kClear, kFrame } kind;

    int series = 0;
    double x = 0.0;
    double y = 0.0;
    modal::VclColor color = kBlue;
};

}  // namespace

// Lets the type be a column of a test's data table, which stores its cells as QVariant. The
// declaration has to stand outside any namespace.
Q_DECLARE_METATYPE(Ends)
Q_DECLARE_METATYPE(QList<Change>)

class SweepChartTest : public QObject {
    Q_OBJECT

private slots:

    // Qt Test takes the rows from the slot with the suffix _data and runs the test of the same
    // name once for each row.
    void axesFitTheData_data() {
        QTest::addColumn<QList<Point>>("points");
        QTest::addColumn<Ends>("bottom");
        QTest::addColumn<Ends>("left");
        QTest::addColumn<Ends>("right");
        // The bottom axis spans the x of all series, 1 to 3. The left one spans only Series1's y,
        // while the right one covers Series2 and Series3 together, 10 to 30.
        QTest::newRow("each axis its own series")
            << QList<Point>{{0, 1, 3},  {0, 2, 0.4958}, {0, 3, 2},   {1, 1.5, 10},
                            {1, 3, 30}, {2, 1, 20},     {2, 2.5, 20}}
            << Ends{1, 3} << Ends{0.4958, 3} << Ends{10, 30};
        // Series4 widens the left axis to -5 and 5 and the bottom one to -1 and 4. The right axis
        // has no points and keeps 0 to 1.
        QTest::newRow("Series4 on the left axis")
            << QList<Point>{{0, 0, 1}, {0, 1, 2}, {3, -1, -5}, {3, 4, 5}} << Ends{-1, 4}
            << Ends{-5, 5} << Ends{0, 1};
        // A range of no width could not be drawn. The ends expected lie 0.02 either side of 2,
        // 0.01 either side of 0.5 and 3 either side of -300.
        QTest::newRow("one value gets a little room")
            << QList<Point>{{0, 2, 0.5}, {1, 2, -300}} << Ends{1.98, 2.02} << Ends{0.49, 0.51}
            << Ends{-303, -297};
        QTest::newRow("no points") << QList<Point>{} << Ends{0, 1} << Ends{0, 1} << Ends{0, 1};
    }

    void axesFitTheData() {
        QFETCH(QList<Point>, points);
        QFETCH(Ends, bottom);
        QFETCH(Ends, left);
        QFETCH(Ends, right);
        ShownChart shown;
        shown.Add(points);
        QTest::qWait(20);
        QCOMPARE(RangeOf(shown.chart.BottomAxis()), bottom);
        QCOMPARE(RangeOf(shown.chart.LeftAxis()), left);
        QCOMPARE(RangeOf(shown.chart.RightAxis()), right);
        // Labels only inside the range.
        for (QCategoryAxis* axis :
             {shown.chart.BottomAxis(), shown.chart.LeftAxis(), shown.chart.RightAxis()}) {
            const QStringList labels = axis->categoriesLabels();
            QVERIFY(!labels.isEmpty());
            for (const QString& label : labels) {
                // A category's end value is where its label stands on the axis.
                QVERIFY(axis->endValue(label) >= axis->min());
                QVERIFY(axis->endValue(label) <= axis->max());
            }
        }
    }

    void labelsReadTheFormat() {
        ShownChart shown;
        shown.AddSweep();
        QStringList labels = shown.chart.BottomAxis()->categoriesLabels();
        // The sweep spans 1 to 7 on the bottom axis and 0 to 120 on the right one, so 2, 6 and 60
        // lie well inside. They have to read as plain whole numbers, without decimals.
        QVERIFY(labels.size() >= 4);
        QVERIFY(labels.contains("2"));
        QVERIFY(labels.contains("6"));
        labels = shown.chart.RightAxis()->categoriesLabels();
        QVERIFY(labels.contains("60"));
    }

    void pointsKeepAscendingX() {
        ShownChart shown;
        shown.chart.AddPoint(0, 1, 10, kBlue);
        shown.chart.AddPoint(0, 3, 30, kGreen);
        shown.chart.AddPoint(0, 2, 20, kRed);
        shown.chart.AddPoint(0, 2, 21, kBlue);  // after the point with the same x
        // The series holds only what has been handed over, so the points are flushed before it is
        // read.
        shown.chart.FlushPoints();
        const QList<QPointF> points = shown.chart.Series(0)->points();
        QCOMPARE(points, (QList<QPointF>{{1, 10}, {2, 20}, {2, 21}, {3, 30}}));
        // Each colour has to move with its point: red was added third but belongs at index 1, and
        // green, added second, ends at index 3.
        QCOMPARE(shown.chart.PointColor(0, 1), QColor(Qt::red));
        QCOMPARE(shown.chart.PointColor(0, 2), QColor(Qt::blue));
        QCOMPARE(shown.chart.PointColor(0, 3), QColor(0, 128, 0));
    }

    void segmentsTakeTheirEndPointsColour() {
        ShownChart shown;
        // Series1's own colour is red: it must not show, the points carry their own.
        shown.chart.AddPoint(0, 1, 1, kBlue);
        shown.chart.AddPoint(0, 2, 2, kBlue);
        // The segment from x = 2 to x = 3 ends in this point and so has to be green, although it
        // starts in a blue one. The curve therefore changes colour exactly at its peak.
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
        // Starts one row above the peak, because the line has some thickness, and goes on to the
        // bottom edge.
        for (int y = static_cast<int>(peak.y()) - 1; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QColor color = picture.pixelColor(x, y);
                if (color == Qt::blue) {
                    ++blue;
                    // A pixel of play on either side allows for the width of the line where the
                    // two colours meet.
                    QVERIFY2(x <= middle + 1, qPrintable(QString("blue at %1").arg(x)));
                } else if (color == QColor(0, 128, 0)) {
                    ++green;
                    QVERIFY2(x >= middle - 1, qPrintable(QString("green at %1").arg(x)));
                }
            }
        }
        // The checks in the loop hold trivially when nothing is drawn, so both colours must really
        // be there.
        QVERIFY(blue > 100);
        QVERIFY(green > 100);
    }

    void leftDragDownRightZooms() {
        ShownChart shown;
        shown.AddSweep();
        // The ranges and the plot area are taken before the drag, which changes the ranges.
        const Ends bottom = RangeOf(shown.chart.BottomAxis());
        const Ends left = RangeOf(shown.chart.LeftAxis());
        const QRectF plot = shown.chart.chart()->plotArea();
        const QPoint from = shown.InPlot(0.25, 0.25);
        // Half the width, from a quarter to three quarters: a bottom range of 1 to 7 becomes about
        // 2.5 to 5.5. The exact ends follow from the pixels, as InPlot rounds to whole ones.
        const QPoint to = shown.InPlot(0.75, 0.5);
        shown.Drag(Qt::LeftButton, from, to);

        QVERIFY(!shown.chart.IsAutoScaled());
        const auto across = [&](int x) { return (x - plot.left()) / plot.width(); };
        const auto up = [&](int y) { return (plot.bottom() - y) / plot.height(); };
        const double width = bottom.max - bottom.min;
        const double height = left.max - left.min;
        QCOMPARE(RangeOf(shown.chart.BottomAxis()), (Ends{bottom.min + across(from.x()) * width,
                                                          bottom.min + across(to.x()) * width}));
        // Pixels count downwards and values upwards, so the lower end of the drag gives the
        // minimum and its start the maximum.
        QCOMPARE(RangeOf(shown.chart.LeftAxis()),
                 (Ends{left.min + up(to.y()) * height, left.min + up(from.y()) * height}));
    }

    void otherLeftDragsRestoreAutoScale_data() {
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<bool>("restores");
        QTest::newRow("up and left") << QPoint(-40, -40) << true;
        QTest::newRow("right and up") << QPoint(40, -40) << true;
        QTest::newRow("left and down") << QPoint(-40, 40) << true;
        QTest::newRow("right, hardly down") << QPoint(40, 10) << true;
        QTest::newRow("down, hardly right") << QPoint(10, 40) << true;
        // About 22.6 pixels long, and the next row exactly 20; the drags that restore the scale
        // are all at least 41 long. A short drag must leave the zoom alone in either direction.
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
        // Without a zoom in effect, restoring and keeping the range would look the same and the
        // row would prove nothing.
        QVERIFY(!(zoomed == fitted));

        // Taken after the zoom, since new labels may have moved the plot area.
        const QPoint from = shown.InPlot(0.5, 0.5);
        shown.Drag(Qt::LeftButton, from, from + offset);
        QCOMPARE(shown.chart.IsAutoScaled(), restores);
        QCOMPARE(RangeOf(shown.chart.BottomAxis()), restores ? fitted : zoomed);
    }

    void rightDragScrolls() {
        ShownChart shown;
        shown.AddSweep();
        // A right click raises the popup, so a drag with the same button has to be told apart from
        // it when the button is released.
        QSignalSpy popups(&shown.chart, &SweepChart::ContextPopup);
        const Ends bottom = RangeOf(shown.chart.BottomAxis());
        const Ends right = RangeOf(shown.chart.RightAxis());
        const QRectF plot = shown.chart.chart()->plotArea();
        const QPoint from = shown.InPlot(0.5, 0.5);
        const QPoint by(50, -30);
        shown.Drag(Qt::RightButton, from, from + by);

        QCOMPARE(popups.count(), 0);
        QVERIFY(!shown.chart.IsAutoScaled());
        // The data follow the pointer right and up, so the ranges go left and down.
        const double shift_x = -by.x() / plot.width() * (bottom.max - bottom.min);
        // No minus sign here, unlike for x, since pixels and values run in opposite directions. On
        // a plot 300 pixels high with a range of 0 to 120, a move of -30 shifts by -12, to -12 and
        // 108.
        const double shift_y = by.y() / plot.height() * (right.max - right.min);
        QCOMPARE(RangeOf(shown.chart.BottomAxis()),
                 (Ends{bottom.min + shift_x, bottom.max + shift_x}));
        QCOMPARE(RangeOf(shown.chart.RightAxis()),
                 (Ends{right.min + shift_y, right.max + shift_y}));
    }

    void verticalTitlesReadOutwards() {
        ShownChart shown;
        shown.AddSweep();
        const QImage picture = shown.chart.RenderPicture();
        // The right axis's title font is used for the comparison text of both sides.
        const QFont font = shown.chart.RightAxis()->titleFont();

        // The left title reads from bottom to top, the right one from top to bottom: each
        // looks like its text turned its own way, not like the text turned the other way.
        struct Side {
            Qt::AlignmentFlag side;
            QString text;
            double angle;
        };

        for (const Side& c :
             {Side{Qt::AlignLeft, "e(alfa)", -90.0}, Side{Qt::AlignRight, "u(alfa)", 90.0}}) {
            // The title's rectangle can have fractional edges; the aligned one takes in every
            // pixel it touches. It applies to the picture directly, which has the size of the
            // widget.
            const QImage drawn =
                Ink(picture, shown.chart.VerticalTitleRect(c.side).toAlignedRect());
            const int right_way = Mismatch(drawn, TurnedText(c.text, font, c.angle));
            const int wrong_way = Mismatch(drawn, TurnedText(c.text, font, -c.angle));
            // Only the order of the two counts is tested. Turned text and text drawn at an angle
            // need not agree pixel by pixel, so neither count has to be 0.
            QVERIFY2(right_way < wrong_way,
                     qPrintable(QString("%1: %2 pixels off turned its way, %3 the other way")
                                    .arg(c.text)
                                    .arg(right_way)
                                    .arg(wrong_way)));
        }
    }

    void labelsKeepClearOfTitles_data() {
        QTest::addColumn<double>("left_scale");
        QTest::addColumn<double>("right_scale");
        QTest::newRow("small") << 1.0 << 1.0;
        // The largest value becomes 3e37 * 3 / 1 = 9e37 on the left; in the next row the right
        // axis reaches 1.2e32. Such values put the room for labels to the test on one side at a
        // time.
        QTest::newRow("huge on the left") << 3e37 << 1.0;
        QTest::newRow("huge on the right") << 1.0 << 1e30;
        QTest::newRow("large on both") << 1e15 << 1e15;
    }

    void labelsKeepClearOfTitles() {
        QFETCH(double, left_scale);
        QFETCH(double, right_scale);
        ShownChart shown;
        for (int i = 0; i < 13; ++i) {
            const double alfa = 1.0 + 0.5 * i;
            shown.chart.AddPoint(0, alfa, left_scale * 3.0 / alfa, kBlue);
            shown.chart.AddPoint(1, alfa, right_scale * 10.0 * i, kGreen);
        }
        shown.chart.FlushPoints();
        QTest::qWait(20);
        const QRectF left_title = shown.chart.VerticalTitleRect(Qt::AlignLeft);
        const QRectF right_title = shown.chart.VerticalTitleRect(Qt::AlignRight);
        // The plot area is moved by the viewport's offset, so that it can be compared with the
        // titles and labels, which are in the widget's coordinates.
        const QRectF plot = shown.chart.chart()->plotArea().translated(shown.Viewport()->pos());
        const QList<QRectF> left = DrawnLabels(shown.chart, shown.chart.LeftAxis());
        const QList<QRectF> right = DrawnLabels(shown.chart, shown.chart.RightAxis());
        // An axis without labels would pass the loops below unchecked, so each has to show at
        // least two.
        QVERIFY(left.size() >= 2);
        QVERIFY(right.size() >= 2);
        for (const QRectF& label : left) {
            // The order from the outside in is title, label, plot area, and none may overlap its
            // neighbour. The right side mirrors it.
            QVERIFY2(label.left() >= left_title.right() && label.right() <= plot.left(),
                     qPrintable(QString("label at %1..%2, title ends at %3, plot at %4")
                                    .arg(label.left())
                                    .arg(label.right())
                                    .arg(left_title.right())
                                    .arg(plot.left())));
        }
        for (const QRectF& label : right) {
            QVERIFY2(label.left() >= plot.right() && label.right() <= right_title.left(),
                     qPrintable(QString("label at %1..%2, title starts at %3, plot ends at %4")
                                    .arg(label.left())
                                    .arg(label.right())
                                    .arg(right_title.left())
                                    .arg(plot.right())));
        }
        // The titles stay inside the chart, and the plot area keeps some width.
        QVERIFY(left_title.left() >= 0 && right_title.right() <= shown.chart.width());
        QVERIFY(plot.width() > 100);
    }

    void doubleClickPicksTheNearestPoint() {
        ShownChart shown;
        QSignalSpy picked(&shown.chart, &SweepChart::PointDoubleClicked);
        // An empty chart has nothing to pick.
        QTest::mouseDClick(shown.Viewport(), Qt::LeftButton, {}, shown.InPlot(0.5, 0.5));
        QCOMPARE(picked.count(), 0);

        shown.AddSweep();
        // Three pixels across and two up from the point: close enough to be nearest to it, but not
        // an exact hit.
        const QPoint near_e =
            shown.chart.PointPosition(0, {4.0, 3.0 / 4.0}).toPoint() + QPoint(3, -2);
        QTest::mouseDClick(shown.Viewport(), Qt::LeftButton, {}, near_e);
        QCOMPARE(picked.count(), 1);
        // The signal carries the point's own values, not the position of the click.
        QCOMPARE(picked.back().front().toPointF(), QPointF(4.0, 3.0 / 4.0));
        // Nearest on screen: a point of the right axis's series counts as well.
        const QPoint near_peak = shown.chart.PointPosition(1, {6.5, 110.0}).toPoint();
        QTest::mouseDClick(shown.Viewport(), Qt::LeftButton, {}, near_peak);
        QCOMPARE(picked.back().front().toPointF(), QPointF(6.5, 110.0));
        // The right button picks nothing.
        QTest::mouseDClick(shown.Viewport(), Qt::RightButton, {}, near_e);
        QCOMPARE(picked.count(), 2);

        // Zoomed in, points outside the plot area are not on screen and not picked.
        shown.Drag(Qt::LeftButton, shown.InPlot(0.02, 0.02), shown.InPlot(0.3, 0.98));
        // One pixel inside the right edge, near alfa = 2.8. The points at 3 are closer across than
        // those at 2.5, but lie outside the plot area, so a search that forgot the zoom could pick
        // one of them.
        const QPoint right_edge = shown.InPlot(1.0, 0.5) + QPoint(-1, 0);
        QTest::mouseDClick(shown.Viewport(), Qt::LeftButton, {}, right_edge);
        QCOMPARE(picked.count(), 3);
        QVERIFY(picked.back().front().toPointF().x() <= shown.chart.BottomAxis()->max());
    }

    void toolTipNamesTheNearestPoint() {
        ShownChart shown;
        const QPoint middle = shown.InPlot(0.5, 0.5);
        QCOMPARE(shown.chart.ToolTipAt(middle), QString());  // none asked for
        shown.chart.SetToolTipText([](const modal::ui::ChartHit& hit) {
            return QString("%1:%2").arg(hit.series).arg(hit.value.x());
        });
        QCOMPARE(shown.chart.ToolTipAt(middle), QString());  // nothing drawn
        shown.AddSweep();
        // At alfa = 3 the level is at 50 and the peak at 40 on the same axis, so one pixel off the
        // level still leaves it nearest. The text expected is the series index and the x value.
        const QPoint near = shown.chart.PointPosition(2, {3.0, 50.0}).toPoint() + QPoint(1, 1);
        QCOMPARE(shown.chart.ToolTipAt(near), QString("2:3"));
    }

    void rightClickRaisesContextPopup() {
        ShownChart shown;
        QSignalSpy popups(&shown.chart, &SweepChart::ContextPopup);
        const QPoint at(100, 80);
        QTest::mouseClick(shown.Viewport(), Qt::RightButton, {}, at);
        QCOMPARE(popups.count(), 1);
        // The click is made in the viewport's coordinates, while the signal reports the chart
        // widget's, so the expected position is mapped.
        QCOMPARE(popups.front().front().toPoint(), shown.Viewport()->mapTo(&shown.chart, at));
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
        // The new points lie at x from 10 to 20, wholly outside the zoomed range, so fitting the
        // axes to them would show at once.
        shown.Add({{0, 10, 1}, {0, 20, 2}, {1, 10, 5}, {2, 20, 6}});
        QCOMPARE(RangeOf(shown.chart.BottomAxis()), zoomed);

        const QPoint from = shown.InPlot(0.5, 0.5);
        shown.Drag(Qt::LeftButton, from, from - QPoint(30, 30));
        // Restoring fits the data that are there now, not the sweep that was there when the zoom
        // began.
        QCOMPARE(RangeOf(shown.chart.BottomAxis()), (Ends{10, 20}));
        QCOMPARE(RangeOf(shown.chart.LeftAxis()), (Ends{1, 2}));
    }

    void redrawsAreCoalesced() {
        ShownChart shown;
        // With an hour between frames no second one falls due during the test.
        shown.chart.SetFrameInterval(1h);
        // pointsReplaced comes when the whole list of a series is handed over at once.
        QSignalSpy replaced(shown.chart.Series(0), &QLineSeries::pointsReplaced);
        for (int i = 0; i < 100; ++i) {
            shown.chart.AddPoint(0, i, i, kBlue);
            shown.chart.ProcessPendingEvents();
        }
        // The first point of a pause shows at once, the rest wait for the next frame.
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(shown.chart.Series(0)->count(), 1);
        // Flushing does not wait for the frame to fall due: the 99 points held back arrive
        // together.
        shown.chart.FlushPoints();
        QCOMPARE(shown.chart.Series(0)->count(), 100);
    }

    void eachPointShowsWhenItsFrameComes() {
        ShownChart shown;
        // With no interval a frame is due on each pass, so every point has to show as soon as
        // events are handled.
        shown.chart.SetFrameInterval(0ms);
        for (int i = 0; i < 20; ++i) {
            shown.chart.AddPoint(0, i, i, kBlue);
            shown.chart.ProcessPendingEvents();
            QCOMPARE(shown.chart.Series(0)->count(), i + 1);
        }
    }

    void waitingForAResultHandlesEvents() {
        ShownChart shown;
        // Declared after the chart, so it is destroyed first and can still take its filter off the
        // viewport.
        ReadyAfterEvents result(shown.Viewport());
        shown.chart.WaitForResult(result);
        QVERIFY(result.timer_fired);
        QVERIFY(result.Ready());
        // Waiting also ends when the result gives up, so coming back from it does not by itself
        // show that events were handled.
        QVERIFY(!result.gave_up);
    }

    void curvesLookTheSameWhicheverWayTheyAreDrawn_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("recolour");
        QTest::addColumn<QString>("view");
        QTest::addColumn<bool>("by_columns");
        // Few points a column: every segment as a line, as always; the ones beyond the edges
        // of a zoom are left out without changing a pixel.
        QTest::newRow("sparse") << 600 << false << "fitted" << false;
        QTest::newRow("sparse, zoomed") << 3000 << true << "zoomed" << false;
        QTest::newRow("sparse, scrolled") << 3000 << false << "scrolled" << false;
        // The view keeps 3 per cent of the width, about 1200 of the 40000 points: what counts is
        // how dense the visible part is, not the whole series.
        QTest::newRow("dense, zoomed into sparse") << 40000 << false << "deep zoom" << false;
        // Many points a column: by columns, exactly as drawing every segment by columns.
        QTest::newRow("dense") << 40000 << false << "fitted" << true;
        QTest::newRow("dense in colours") << 40000 << true << "fitted" << true;
        // The view keeps 30 per cent of the width, about 18000 points, which is still many to a
        // column.
        QTest::newRow("dense, zoomed") << 60000 << true << "zoomed" << true;
        QTest::newRow("dense, scrolled") << 40000 << true << "scrolled" << true;
    }

    void curvesLookTheSameWhicheverWayTheyAreDrawn() {
        QFETCH(int, count);
        QFETCH(bool, recolour);
        QFETCH(QString, view);
        QFETCH(bool, by_columns);
        ShownChart shown;
        // The count doubles as the seed, so each row has the same data in every run.
        AddDense(shown.chart, count, recolour, static_cast<std::uint32_t>(count));
        shown.chart.FlushPoints();
        // The drags below are given as fractions of the plot area, which has to be laid out for
        // the new labels first.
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
        // Two pictures without curves would be equal as well, so the curves have to be there
        // before any comparison means something.
        QVERIFY(CountPixels(automatic, Qt::blue) > 100);
        QVERIFY(CountPixels(automatic, Qt::red) > 100);
        if (by_columns) {
            QCOMPARE(automatic, PictureDrawn(shown.chart, Drawing::kColumns));
            QCOMPARE(automatic, PictureDrawn(shown.chart, Drawing::kSegmentSpans));
            // And where the lines would be, within a pixel, both ways.
            const QImage lines = PictureDrawn(shown.chart, Drawing::kEverySegment);
            for (const QColor color : {QColor(Qt::blue), QColor(0, 128, 0), QColor(Qt::red)}) {
                // Lines and columns may differ in single pixels along the edges, so these are not
                // compared exactly. Asking both ways catches pixels added as well as pixels lost.
                QCOMPARE(PixelsAwayFrom(automatic, lines, color), 0);
                QCOMPARE(PixelsAwayFrom(lines, automatic, color), 0);
            }
        } else {
            QCOMPARE(automatic, PictureDrawn(shown.chart, Drawing::kEverySegment));
        }
    }

    void framesHandOverOnlyNewPoints() {
        ShownChart shown;
        QSignalSpy replaced(shown.chart.Series(0), &QLineSeries::pointsReplaced);
        for (int frame = 0; frame < 5; ++frame) {
            for (int i = 0; i < 10; ++i) {
                // The x values go on ascending from frame to frame, 0 to 9 and then 10 to 19, so
                // no point has to be inserted among those already shown.
                shown.chart.AddPoint(0, 10 * frame + i, i, kBlue);
            }
            shown.chart.FlushPoints();
        }
        // Later frames have to append. Handing over the whole list each time would make a long
        // sweep slower with every frame.
        QCOMPARE(replaced.count(), 1);  // the first frame only
        QCOMPARE(shown.chart.Series(0)->count(), 50);
        QCOMPARE(shown.chart.Series(0)->points().back(), QPointF(49, 9));
    }

    void laterFramesShowWhatAFreshChartShows_data() {
        QTest::addColumn<QList<Change>>("changes");
        const auto add = [](int series, double x, double y, modal::VclColor color = kBlue) {
            return Change{Change::kAdd, series, x, y, color};
        };
        const Change frame{Change::kFrame};
        const Change clear{Change::kClear};
        QTest::newRow("added after a frame")
            << QList<Change>{add(0, 1, 1), add(0, 2, 3), frame,        add(0, 3, 2, kGreen),
                             add(1, 1, 5), frame,        add(0, 4, 4), add(1, 4, 9, kRed)};
        // The point at x = 2 belongs between 1 and 3, both already handed over, so appending it
        // would not do.
        QTest::newRow("inserted before what is shown")
            << QList<Change>{add(0, 1, 1),         add(0, 3, 3), add(0, 4, 1), frame,
                             add(0, 2, 5, kGreen), frame,        add(0, 5, 2)};
        // The points at 3 and 4 belong after the shown 2 but before the waiting 5. The order has
        // to be right among the waiting points too, here 3, 4, 5.
        QTest::newRow("inserted after what is shown, before a frame")
            << QList<Change>{add(0, 1, 1),       add(0, 2, 3),         frame,
                             add(0, 5, 2, kRed), add(0, 3, 6, kGreen), add(0, 4, 0)};
        // Only Series1 is cleared. Series3 keeps its point at x = 1, so the bottom axis has to end
        // at 1 and 30, not 10 and 30.
        QTest::newRow("cleared and drawn again")
            << QList<Change>{add(0, 1, 1),  add(0, 2, 3),  add(2, 1, 8), frame,        clear,
                             add(0, 10, 2), add(0, 20, 1), frame,        add(0, 30, 5)};
    }

    void laterFramesShowWhatAFreshChartShows() {
        QFETCH(QList<Change>, changes);
        ShownChart later;
        // What each series should hold in the end, in the order added, which matters for points
        // with the same x. A clear drops what came before it.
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
                // Lets the chart draw the frame, so that the next changes meet a chart that has
                // really shown its points.
                QTest::qWait(1);
            }
        }
        // Some rows end with points that have not been flushed yet.
        later.chart.FlushPoints();

        ShownChart fresh;
        // The fresh chart gets the surviving points series by series and in a single frame, so any
        // trace of the other chart's frames, insertions or clears shows as a difference.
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

    void writeChartPng() {
        modal::RecordedChart recorded;
        for (int i = 0; i < 13; ++i) {
            recorded.AddPoint(0, 1.0 + 0.5 * i, 3.0 / (1.0 + 0.5 * i), kBlue);
            recorded.AddPoint(1, 1.0 + 0.5 * i, 2.0 * i, kGreen);
            recorded.AddPoint(2, 1.0 + 0.5 * i, 10.0, kRed);
        }
        QTemporaryDir dir;
        const std::string file = dir.filePath("chart.png").toStdString();
        // An empty text means success; otherwise the text is the error.
        QCOMPARE(modal::ui::WriteChartPng(recorded, file), std::string());
        const QImage picture(QString::fromStdString(file));
        QCOMPARE(picture.size(), QSize(742, 337));
        QVERIFY(CountPixels(picture, Qt::blue) > 100);
        QVERIFY(CountPixels(picture, QColor(0, 128, 0)) > 100);
        QVERIFY(CountPixels(picture, Qt::red) > 100);

        // The same picture as the window's chart, labels and all.
        ShownChart shown;
        // The points go in series by series here, while they were recorded alternating between the
        // series. The picture must not depend on that.
        for (int series = 0; series < 3; ++series) {
            for (const modal::ChartPoint& point :
                 recorded.points[static_cast<std::size_t>(series)]) {
                shown.chart.AddPoint(series, point.x, point.y, point.color);
            }
        }
        shown.chart.FlushPoints();
        QTest::qWait(20);  // laid out for the new labels
        QCOMPARE(picture.convertToFormat(QImage::Format_RGB32),
                 shown.chart.RenderPicture().convertToFormat(QImage::Format_RGB32));

        // The directory does not exist and is not expected to be created. The error has to name
        // the file, so that a user can see which path failed.
        const std::string nowhere = dir.filePath("missing/chart.png").toStdString();
        const std::string error = modal::ui::WriteChartPng(recorded, nowhere);
        QVERIFY(error.find(nowhere) != std::string::npos);
    }

    void commandLinePngNeedsNoDisplay() {
        modal::testing::TempFile settings(modal::testing::kExampleSettings);
        QTemporaryDir dir;
        const QString png = dir.filePath("sweep.png");
        QProcess cli;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child would otherwise inherit these from the test run. A platform set there, such as
        // offscreen, would hide a command that cannot draw without being told how.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            environment.remove(name);
        }
        cli.setProcessEnvironment(environment);
        cli.start(MODAL_CLI_PATH, {"sweep", "--settings",
                                   QString::fromStdString(settings.path().string()), "--png", png});
        // False when the command did not start as well as when it takes over a minute, so the exit
        // code is read only after a real end.
        QVERIFY(cli.waitForFinished(60'000));
        QCOMPARE(cli.exitCode(), 0);
        // Counts line ends, so a last line without one would not be included.
        QCOMPARE(cli.readAllStandardOutput().count('\n'), 12);
        const QImage picture(png);
        QCOMPARE(picture.size(), QSize(742, 337));
        QVERIFY(CountPixels(picture, Qt::blue) > 100);
    }
};

// Creates the application object that widgets need, runs the private slots in the order they are
// declared and returns the number of failures as the exit code.
QTEST_MAIN(SweepChartTest)
#include "sweep_chart_test.moc"
