// The chart's axes: fitted to the data, labelled at round values, and laid out so that the
// value axes' titles read outwards with room beside their labels.
#include "ui/axis_layout.h"

#include <algorithm>

#include <QCategoryAxis>
#include <QChart>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QPainter>
#include <QTest>

#include "chart_support.h"

using modal::testing::Ends;
using modal::testing::kBlue;
using modal::testing::kGreen;
using modal::testing::Point;
using modal::testing::RangeOf;
using modal::testing::ShownChart;
using modal::ui::LineChart;

namespace {

/// The dark pixels of `area` in `picture`, cut to the box around them.
QImage Ink(const QImage& picture, QRect area) {
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(picture.pixel(x, y)) < 128) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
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
    QImage line(metrics.horizontalAdvance(text) + 8, metrics.height() + 8, QImage::Format_RGB32);
    line.fill(Qt::white);
    QPainter painter(&line);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(4, 4 + metrics.ascent(), text);
    painter.end();
    const QImage turned = line.transformed(QTransform().rotate(angle));
    return Ink(turned, turned.rect());
}

/// The value axis's labels as drawn, in the widget's coordinates.
QList<QRectF> DrawnLabels(LineChart& chart, QCategoryAxis* axis) {
    // The bottom axis may have labels of the same text: those lie under the plot area.
    const QRectF plot = chart.chart()->plotArea().translated(chart.viewport()->pos());
    QList<QRectF> rects;
    const QStringList labels = axis->categoriesLabels();
    for (QGraphicsItem* item : chart.scene()->items()) {
        auto* text = dynamic_cast<QGraphicsTextItem*>(item);
        if (text != nullptr && text->isVisible() && labels.contains(text->toPlainText())) {
            const QRectF in_view = chart.mapFromScene(text->sceneBoundingRect()).boundingRect();
            const QRectF rect = in_view.translated(chart.viewport()->pos());
            if (rect.center().y() < plot.bottom()) {
                rects.append(rect);
            }
        }
    }
    return rects;
}

}  // namespace

class AxisLayoutTest : public QObject {
    Q_OBJECT

private slots:

    void axesFitTheData_data() {
        QTest::addColumn<QList<Point>>("points");
        QTest::addColumn<Ends>("bottom");
        QTest::addColumn<Ends>("left");
        QTest::addColumn<Ends>("right");
        QTest::newRow("each axis its own series")
            << QList<Point>{{0, 1, 3},  {0, 2, 0.4958}, {0, 3, 2},   {1, 1.5, 10},
                            {1, 3, 30}, {2, 1, 20},     {2, 2.5, 20}}
            << Ends{1, 3} << Ends{0.4958, 3} << Ends{10, 30};
        QTest::newRow("Series4 on the left axis")
            << QList<Point>{{0, 0, 1}, {0, 1, 2}, {3, -1, -5}, {3, 4, 5}} << Ends{-1, 4}
            << Ends{-5, 5} << Ends{0, 1};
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
                QVERIFY(axis->endValue(label) >= axis->min());
                QVERIFY(axis->endValue(label) <= axis->max());
            }
        }
    }

    void labelsReadTheFormat() {
        ShownChart shown;
        shown.AddSweep();
        QStringList labels = shown.chart.BottomAxis()->categoriesLabels();
        QVERIFY(labels.size() >= 4);
        QVERIFY(labels.contains("2"));
        QVERIFY(labels.contains("6"));
        labels = shown.chart.RightAxis()->categoriesLabels();
        QVERIFY(labels.contains("60"));
    }

    void verticalTitlesReadOutwards() {
        ShownChart shown;
        shown.AddSweep();
        const QImage picture = shown.chart.RenderPicture();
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
            const QImage drawn =
                Ink(picture, shown.chart.VerticalTitleRect(c.side).toAlignedRect());
            const int right_way = Mismatch(drawn, TurnedText(c.text, font, c.angle));
            const int wrong_way = Mismatch(drawn, TurnedText(c.text, font, -c.angle));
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
        QTest::newRow("huge on the left") << 3e37 << 1.0;
        QTest::newRow("huge on the right") << 1.0 << 1e30;
        QTest::newRow("large on both") << 1e15 << 1e15;
        QTest::newRow("huge negative on both") << -1e30 << -1e30;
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
        const QRectF plot = shown.chart.chart()->plotArea().translated(shown.Viewport()->pos());
        const QList<QRectF> left = DrawnLabels(shown.chart, shown.chart.LeftAxis());
        const QList<QRectF> right = DrawnLabels(shown.chart, shown.chart.RightAxis());
        QVERIFY(left.size() >= 2);
        QVERIFY(right.size() >= 2);
        // A label's box may reach a pixel into the padding around a title's text, as labels
        // written with an exponent on the left do, but never into the text.
        const double padding = 1.0;
        for (const QRectF& label : left) {
            QVERIFY2(label.left() >= left_title.right() - padding && label.right() <= plot.left(),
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
        // The titles stay inside the chart, and huge numbers, written with an exponent, leave
        // the plot area most of the width.
        QVERIFY(left_title.left() >= 0 && right_title.right() <= shown.chart.width());
        QVERIFY2(plot.width() > shown.chart.width() * 0.6,
                 qPrintable(QString("the plot is %1 pixels wide").arg(plot.width())));
    }

    void tinyRangesGetLabelsApartAndNothingStray_data() {
        QTest::addColumn<double>("left_scale");
        QTest::addColumn<double>("right_scale");
        QTest::addColumn<double>("right_offset");
        QTest::newRow("finer than three decimals") << 1e-4 << 1.0 << 0.0;
        QTest::newRow("below what the toolkit draws") << 1e-15 << 1.0 << 0.0;
        QTest::newRow("both tiny") << 1e-20 << 1e-18 << 0.0;
        QTest::newRow("narrow off zero") << 1.0 << 1e-7 << 1.0;
    }

    void tinyRangesGetLabelsApartAndNothingStray() {
        QFETCH(double, left_scale);
        QFETCH(double, right_scale);
        QFETCH(double, right_offset);
        ShownChart shown;
        // Qt Charts lays an axis out at its start range first: a stray line would be left from
        // there.
        QTest::qWait(20);
        for (int i = 0; i < 13; ++i) {
            const double alfa = 1.0 + 0.5 * i;
            shown.chart.AddPoint(0, alfa, left_scale * 3.0 / alfa, kBlue);
            shown.chart.AddPoint(1, alfa, right_offset + right_scale * i, kGreen);
        }
        shown.chart.FlushPoints();
        QTest::qWait(20);
        for (QCategoryAxis* axis : {shown.chart.LeftAxis(), shown.chart.RightAxis()}) {
            QStringList labels = axis->categoriesLabels();
            QVERIFY2(labels.size() >= 2, qPrintable(labels.join(' ')));
            labels.removeDuplicates();
            QCOMPARE(labels.size(), axis->categoriesLabels().size());
            // The toolkit draws no axis over a range it takes for empty. (The lowest label may
            // stand at the plot's bottom edge, which DrawnLabels leaves to the bottom axis.)
            QVERIFY(DrawnLabels(shown.chart, axis).size() >= labels.size() - 1);
        }
        // Inside the plot there are only the curves and the dotted grey grid: nothing black.
        const QImage picture = shown.chart.RenderPicture();
        const QRect plot = shown.chart.chart()->plotArea().toAlignedRect().adjusted(3, 3, -3, -3);
        int black = 0;
        for (int y = plot.top(); y <= plot.bottom(); ++y) {
            for (int x = plot.left(); x <= plot.right(); ++x) {
                const QRgb pixel = picture.pixel(x, y);
                black += std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) < 80 ? 1 : 0;
            }
        }
        QCOMPARE(black, 0);
    }
};

QTEST_MAIN(AxisLayoutTest)
#include "axis_layout_test.moc"
