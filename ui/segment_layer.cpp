#include "segment_layer.h"

#include <algorithm>
#include <cmath>

#include <QCategoryAxis>
#include <QChart>
#include <QFontMetricsF>
#include <QLineSeries>
#include <QPainter>
#include <QPolygonF>
#include <QVarLengthArray>

#include "chart_look.h"
#include "plot_mapping.h"

namespace modal::ui {
namespace {

/// Above this many points per pixel column, on average over the plot's width, a curve is
/// drawn by columns. Below it a frame draws every segment, which costs some 0.1 us each.
constexpr double kDensePointsPerColumn = 16.0;

/// The segments ending at points first..end - 1, as lines.
void PaintLines(QPainter& painter, const ChartCurve& curve, const QList<QPointF>& points,
                const PlotMapping& map, qsizetype first, qsizetype end) {
    // Consecutive segments of one colour go to the painter together.
    QVarLengthArray<QLineF, 256> run;
    QRgb run_color = 0;
    const auto flush_run = [&] {
        if (!run.isEmpty()) {
            painter.setPen(QPen(QColor::fromRgb(run_color), 1));
            painter.drawLines(run.constData(), static_cast<int>(run.size()));
            run.clear();
        }
    };
    QPointF previous = map.At(points[first - 1]);
    for (qsizetype i = first; i < end; ++i) {
        const QPointF current = map.At(points[i]);
        const QRgb color = curve.shown_colors[static_cast<std::size_t>(i)];
        if (color != run_color) {
            flush_run();
            run_color = color;
        }
        run.append(QLineF(previous, current));
        previous = current;
    }
    flush_run();
}

void PaintSpans(QPainter& painter, const ChartCurve& curve, const QList<QPointF>& points,
                const PlotMapping& map, const QTransform& device, const QRectF& clip,
                CurveDrawing drawing) {
    const double dx = device.dx();
    const double dy = device.dy();
    // Every pixel the clip may hold; the painter's clip has the last word.
    const PixelBox box{static_cast<int>(std::floor(clip.left() + dx)),
                       static_cast<int>(std::floor(clip.top() + dy)),
                       static_cast<int>(std::ceil(clip.right() + dx)),
                       static_cast<int>(std::ceil(clip.bottom() + dy))};
    const SpanSink paint = [&](const ColumnSpan& span) {
        painter.fillRect(QRectF(span.column - dx, span.top - dy, 1.0, span.bottom - span.top + 1.0),
                         QColor::fromRgb(span.color));
    };
    const auto index = [](std::size_t i) { return static_cast<qsizetype>(i); };
    const DeviceMapping at{
        [&](std::size_t i) { return map.X(points[index(i)].x()) + dx; },
        [&](std::size_t i) { return map.Y(points[index(i)].y()) + dy; },
        [&](double value) { return map.Y(value) + dy; },
    };
    if (drawing == CurveDrawing::kSegmentSpans) {
        for (std::size_t i = 1; i < static_cast<std::size_t>(points.size()); ++i) {
            SegmentSpans({at.x(i - 1), at.y(i - 1)}, {at.x(i), at.y(i)}, curve.shown_colors[i], box,
                         paint);
        }
        return;
    }
    PolylineColumnSpans(static_cast<std::size_t>(points.size()), at, curve.summary,
                        curve.shown_colors, box, paint);
}

}  // namespace

SegmentLayer::SegmentLayer(QChart& chart, const std::vector<ChartCurve>& curves,
                           const QCategoryAxis& x_axis)
    : QGraphicsItem(&chart), chart_(chart), curves_(curves), x_axis_(x_axis) {
    setZValue(kLayerZValue);
}

QRectF SegmentLayer::boundingRect() const {
    return chart_.plotArea().adjusted(-1, -1, 1, 1);
}

void SegmentLayer::SetDrawing(CurveDrawing drawing) {
    drawing_ = drawing;
    update();
}

void SegmentLayer::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->save();
    painter->setPen(QPen(Qt::black, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(chart_.plotArea());
    // Half a pixel on each side keeps the extreme points, which lie on the plot area's edges,
    // fully drawn.
    const QRectF clip = chart_.plotArea().adjusted(-0.5, -0.5, 0.5, 0.5);
    painter->setClipRect(clip);
    for (const ChartCurve& curve : curves_) {
        if (curve.pen_style == Qt::SolidLine) {
            PaintCurve(*painter, curve, clip);
        } else {
            PaintStyledCurve(*painter, curve);
        }
    }
    for (const ChartCurve& curve : curves_) {
        PaintLabel(*painter, curve);
    }
    painter->restore();
}

/// A dashed or dotted curve: each run of one colour as one line, so that the pattern runs on
/// across its points.
void SegmentLayer::PaintStyledCurve(QPainter& painter, const ChartCurve& curve) const {
    const QList<QPointF> points = curve.series->points();
    const PlotMapping map(chart_.plotArea(), x_axis_, *curve.value_axis);
    QPolygonF run;
    QColor run_color;
    const auto flush_run = [&] {
        if (run.size() >= 2) {
            painter.setPen(QPen(run_color, 1, curve.pen_style));
            painter.drawPolyline(run);
        }
        run.clear();
    };
    for (qsizetype i = 1; i < points.size(); ++i) {
        const QColor color = QColor::fromRgb(curve.shown_colors[static_cast<std::size_t>(i)]);
        if (run.isEmpty() || color != run_color) {
            flush_run();
            run.append(map.At(points[i - 1]));
            run_color = color;
        }
        run.append(map.At(points[i]));
    }
    flush_run();
}

void SegmentLayer::PaintLabel(QPainter& painter, const ChartCurve& curve) const {
    const QList<QPointF> points = curve.series->points();
    if (curve.label.isEmpty() || points.isEmpty()) {
        return;
    }
    // A few pixels off the frame and off the line, clear of both.
    constexpr double kInset = 4.0;
    constexpr double kGap = 3.0;
    const QRectF plot = chart_.plotArea();
    const PlotMapping map(plot, x_axis_, *curve.value_axis);
    const bool at_left = curve.label_place.testFlag(Qt::AlignLeft);
    const double y = map.Y((at_left ? points.front() : points.back()).y());
    const QFontMetricsF metrics(ChartFont());
    const double width = metrics.horizontalAdvance(curve.label);
    const double x = at_left ? plot.left() + kInset : plot.right() - kInset - width;
    const double baseline = curve.label_place.testFlag(Qt::AlignBottom)
                                ? y + kGap + metrics.ascent()
                                : y - kGap - metrics.descent();
    painter.setFont(ChartFont());
    painter.setPen(QColor::fromRgb(curve.shown_colors.back()));
    painter.drawText(QPointF(x, baseline), curve.label);
}

void SegmentLayer::PaintCurve(QPainter& painter, const ChartCurve& curve,
                              const QRectF& clip) const {
    const QList<QPointF> points = curve.series->points();
    if (points.size() < 2) {
        return;
    }
    const PlotMapping map(chart_.plotArea(), x_axis_, *curve.value_axis);
    const auto x_at = [&](qsizetype i) { return map.X(points[i].x()); };
    // x never falls along a curve: the points that matter are found by halving. A line whose
    // ends both lie beyond an edge by more than its half-pixel overhang draws nothing inside.
    const auto first_beyond = [&](double x) {
        qsizetype lo = 0;
        qsizetype hi = points.size();
        while (lo < hi) {
            const qsizetype middle = lo + (hi - lo) / 2;
            if (x_at(middle) <= x) {
                lo = middle + 1;
            } else {
                hi = middle;
            }
        }
        return lo;
    };
    constexpr double kOverhang = 3.0;
    const qsizetype first_inside = first_beyond(clip.left() - kOverhang);
    const qsizetype last_inside = first_beyond(clip.right() + kOverhang);

    // Spans are painted on whole device pixels.
    const QTransform device = painter.deviceTransform();
    const bool whole_pixels = device.type() <= QTransform::TxTranslate &&
                              device.dx() == std::floor(device.dx()) &&
                              device.dy() == std::floor(device.dy());
    // Columns stand for one-pixel solid lines only, which all curves here are: a curve drawn
    // with a wider or broken pen must go to PaintLines whatever its density.
    CurveDrawing drawing = drawing_;
    if (drawing == CurveDrawing::kAuto) {
        const double columns = std::max(clip.width(), 1.0);
        const bool dense =
            static_cast<double>(last_inside - first_inside) > kDensePointsPerColumn * columns;
        if (!dense || !whole_pixels) {
            PaintLines(painter, curve, points, map, std::max<qsizetype>(first_inside, 1),
                       std::min(last_inside + 1, points.size()));
            return;
        }
        drawing = CurveDrawing::kColumns;
    }
    if (drawing == CurveDrawing::kEverySegment || !whole_pixels) {
        PaintLines(painter, curve, points, map, 1, points.size());
        return;
    }
    PaintSpans(painter, curve, points, map, device, clip, drawing);
}

}  // namespace modal::ui
