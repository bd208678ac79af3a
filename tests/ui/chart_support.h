#pragma once

// A chart on screen with the sweep's look, and what the chart tests read from it.
#include <QCategoryAxis>
#include <QChart>
#include <QColor>
#include <QImage>
#include <QList>
#include <QTest>

#include "ui/line_chart.h"
#include "ui/sweep_chart_look.h"

namespace modal::testing {

constexpr QRgb kBlue = qRgb(0, 0, 255);
constexpr QRgb kGreen = qRgb(0, 128, 0);
constexpr QRgb kRed = qRgb(255, 0, 0);

struct Point {
    int series;
    double x;
    double y;
};

/// The ends of an axis's range.
struct Ends {
    double min;
    double max;
};

inline Ends RangeOf(const QCategoryAxis* axis) {
    return {axis->min(), axis->max()};
}

inline bool operator==(const Ends& a, const Ends& b) {
    return qFuzzyCompare(a.min, b.min) && qFuzzyCompare(a.max, b.max);
}

inline char* toString(const Ends& ends) {
    return QTest::toString(QStringLiteral("[%1, %2]").arg(ends.min).arg(ends.max));
}

/// A chart on screen at the window's initial size.
struct ShownChart {
    ShownChart() {
        chart.show();
        if (!QTest::qWaitForWindowExposed(&chart)) {
            qFatal("the chart did not appear");
        }
    }

    void Add(const QList<Point>& points, QRgb color = kBlue) {
        for (const Point& point : points) {
            chart.AddPoint(point.series, point.x, point.y, color);
        }
        chart.FlushPoints();
    }

    /// The worked example's e(alfa) on Series1 and a rising peak on Series2.
    void AddSweep() {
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
        const QRectF plot = chart.chart()->plotArea();
        return QPointF(plot.left() + across * plot.width(), plot.top() + down * plot.height())
            .toPoint();
    }

    void Drag(Qt::MouseButton button, QPoint from, QPoint to) {
        QTest::mousePress(Viewport(), button, {}, from);
        QTest::mouseMove(Viewport(), (from + to) / 2);
        QTest::mouseMove(Viewport(), to);
        QTest::mouseRelease(Viewport(), button, {}, to);
    }

    ui::LineChart chart{ui::SweepChartLook()};
};

using Drawing = ui::LineChart::CurveDrawing;

inline QImage PictureDrawn(ui::LineChart& chart, Drawing drawing) {
    chart.SetCurveDrawing(drawing);
    return chart.RenderPicture().convertToFormat(QImage::Format_RGB32);
}

}  // namespace modal::testing

Q_DECLARE_METATYPE(modal::testing::Ends)
