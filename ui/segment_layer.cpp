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
#include "label_places.h"
#include "plot_mapping.h"

namespace modal::ui {

/// What painting reads of a curve's points: those on screen, or those read back for a frame.
struct PointsView {
    const QList<QPointF>& points;
    const std::vector<std::uint32_t>& colors;
    const PointSummary& summary;
};

namespace {

/// Above this many points per pixel column, on average over the plot's width, a curve is
/// drawn by columns. Below it a frame draws every segment, which costs some 0.1 us each.
constexpr double kDensePointsPerColumn = 16.0;

PointsView ViewOf(const CurvePoints& points) {
    return {points.points, points.colors, points.summary};
}

/// A line whose ends both lie beyond an edge of the plot by more than this draws nothing
/// inside: Qt draws a one-pixel line a half pixel beyond its ends.
constexpr double kOverhang = 3.0;

/// The segments ending at points first..end - 1, as lines; none where fewer points came than
/// the range asks for, as when reading them back failed.
void PaintLines(QPainter& painter, const PointsView& curve, const PlotMapping& map, qsizetype first,
                qsizetype end) {
    const QList<QPointF>& points = curve.points;
    if (first < 1 || first >= end || end > points.size() ||
        end > static_cast<qsizetype>(curve.colors.size())) {
        return;
    }
    // Consecutive segments of one colour go to the painter together.
    QVarLengthArray<QLineF, 256> run;
    QRgb run_color = 0;
    const auto flush_run = [&] {
        if (!run.isEmpty()) {
            painter.setPen(QPen(QColor::fromRgba(run_color), 1));
            painter.drawLines(run.constData(), static_cast<int>(run.size()));
            run.clear();
        }
    };
    QPointF previous = map.At(points[first - 1]);
    for (qsizetype i = first; i < end; ++i) {
        const QPointF current = map.At(points[i]);
        const QRgb color = curve.colors[static_cast<std::size_t>(i)];
        if (color != run_color) {
            flush_run();
            run_color = color;
        }
        run.append(QLineF(previous, current));
        previous = current;
    }
    flush_run();
}

/// Every pixel the clip may hold; the painter's clip has the last word.
PixelBox BoxOf(const QRectF& clip, const QTransform& device) {
    return {static_cast<int>(std::floor(clip.left() + device.dx())),
            static_cast<int>(std::floor(clip.top() + device.dy())),
            static_cast<int>(std::ceil(clip.right() + device.dx())),
            static_cast<int>(std::ceil(clip.bottom() + device.dy()))};
}

/// Whether spans, painted on whole device pixels, can be painted.
bool OnWholePixels(const QTransform& device) {
    return device.type() <= QTransform::TxTranslate && device.dx() == std::floor(device.dx()) &&
           device.dy() == std::floor(device.dy());
}

/// Above how many points between the clip's edges a curve is drawn by columns.
double DenseLimit(const QRectF& clip) {
    return kDensePointsPerColumn * std::max(clip.width(), 1.0);
}

void PaintSpans(QPainter& painter, const PointsView& curve, const PlotMapping& map,
                const QTransform& device, const QRectF& clip, CurveDrawing drawing) {
    const QList<QPointF>& points = curve.points;
    const double dx = device.dx();
    const double dy = device.dy();
    const PixelBox box = BoxOf(clip, device);
    const SpanSink paint = [&](const ColumnSpan& span) {
        painter.fillRect(QRectF(span.column - dx, span.top - dy, 1.0, span.bottom - span.top + 1.0),
                         QColor::fromRgba(span.color));
    };
    const auto index = [](std::size_t i) { return static_cast<qsizetype>(i); };
    const DeviceMapping at{
        [&](std::size_t i) { return map.X(points[index(i)].x()) + dx; },
        [&](std::size_t i) { return map.Y(points[index(i)].y()) + dy; },
        [&](double value) { return map.Y(value) + dy; },
    };
    if (drawing == CurveDrawing::kSegmentSpans) {
        for (std::size_t i = 1; i < static_cast<std::size_t>(points.size()); ++i) {
            SegmentSpans({at.x(i - 1), at.y(i - 1)}, {at.x(i), at.y(i)}, curve.colors[i], box,
                         paint);
        }
        return;
    }
    PolylineColumnSpans(static_cast<std::size_t>(points.size()), at, curve.summary, curve.colors,
                        box, paint);
}

/// A curve of a single point has no segment to draw: a small square in its colour shows it.
constexpr double kLonePointSide = 5.0;

/// The square of a lone point at `at`, whole even where the point lies on an edge of the plot
/// (as a sweep's one peak does, at the top or the bottom of its axis); none for a point outside
/// `clip`.
void PaintLonePoint(QPainter& painter, QPointF at, QRgb color, const QRectF& clip) {
    if (!clip.contains(at)) {
        return;
    }
    const QPointF corner(std::round(at.x()) - std::floor(kLonePointSide / 2.0),
                         std::round(at.y()) - std::floor(kLonePointSide / 2.0));
    painter.save();
    painter.setClipping(false);
    painter.fillRect(QRectF(corner, QSizeF(kLonePointSide, kLonePointSide)),
                     QColor::fromRgb(color));
    painter.restore();
}

/// A dashed or dotted curve: each run of one colour as one line, so that the pattern runs on
/// across its points.
void PaintStyledCurve(QPainter& painter, const PointsView& curve, const PlotMapping& map,
                      Qt::PenStyle pen_style) {
    const QList<QPointF>& points = curve.points;
    QPolygonF run;
    QColor run_color;
    const auto flush_run = [&] {
        if (run.size() >= 2) {
            painter.setPen(QPen(run_color, 1, pen_style));
            painter.drawPolyline(run);
        }
        run.clear();
    };
    for (qsizetype i = 1; i < points.size(); ++i) {
        const QColor color = QColor::fromRgba(curve.colors[static_cast<std::size_t>(i)]);
        if (run.isEmpty() || color != run_color) {
            flush_run();
            run.append(map.At(points[i - 1]));
            run_color = color;
        }
        run.append(map.At(points[i]));
    }
    flush_run();
}

}  // namespace

SegmentLayer::SegmentLayer(QChart& chart, const std::vector<ChartCurve>& curves,
                           const QCategoryAxis& x_axis)
    : QGraphicsItem(&chart), chart_(chart), curves_(curves), x_axis_(x_axis) {
    setZValue(kLayerZValue);
}

QRectF SegmentLayer::boundingRect() const {
    // Above the plot, room for the labels that find none inside it.
    const QFontMetricsF metrics(ChartFont());
    return chart_.plotArea().adjusted(-1, -1 - kLabelGap - metrics.height(), 1, 1);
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
        const PlotMapping map(chart_.plotArea(), x_axis_, *curve.value_axis);
        if (curve.streamed) {
            PaintStreamedCurve(*painter, curve, map, clip);
        } else {
            const QList<QPointF> points = curve.series->points();
            PaintPoints(*painter, curve, {points, curve.shown_colors, curve.summary}, map, clip);
        }
    }
    PaintLabels(*painter);
    painter->restore();
}

namespace {

/// Hands `cover` the curve's points, in pixels, reading a streamed curve a chunk at a time.
void CoverCurve(CurveCover& cover, const ChartCurve& curve, const PlotMapping& map) {
    cover.StartCurve();
    if (!curve.streamed) {
        for (const QPointF& point : curve.series->points()) {
            cover.AddPoint(map.At(point));
        }
        return;
    }
    std::vector<CurvePoint> buffer(4096);
    for (std::size_t first = 0; first < curve.streamed->count;) {
        const std::size_t read = curve.streamed->read(first, buffer);
        if (read == 0) {
            return;
        }
        for (std::size_t i = 0; i < read; ++i) {
            cover.AddPoint(map.At(QPointF(buffer[i].x, buffer[i].y)));
        }
        first += read;
    }
}

bool HasPoints(const ChartCurve& curve) {
    return curve.streamed ? curve.streamed->count > 0 : curve.series->count() > 0;
}

}  // namespace

void SegmentLayer::PaintLabels(QPainter& painter) const {
    label_places_.clear();
    std::vector<const ChartCurve*> labelled;
    for (const ChartCurve& curve : curves_) {
        if (!curve.label.isEmpty() && HasPoints(curve)) {
            labelled.push_back(&curve);
        }
    }
    if (labelled.empty()) {
        return;
    }
    const QRectF plot = chart_.plotArea();
    CurveCover cover(plot);
    for (const ChartCurve& curve : curves_) {
        CoverCurve(cover, curve, PlotMapping(plot, x_axis_, *curve.value_axis));
    }
    const QFontMetricsF metrics(ChartFont());
    std::vector<LineLabel> labels;
    for (const ChartCurve* curve : labelled) {
        const bool at_left = curve->label_place.testFlag(Qt::AlignLeft);
        const double end_y =
            curve->streamed
                ? (at_left ? curve->streamed->first : curve->streamed->last).y
                : (at_left ? curve->series->points().front() : curve->series->points().back()).y();
        labels.push_back(
            {QSizeF(metrics.horizontalAdvance(curve->label), metrics.ascent() + metrics.descent()),
             PlotMapping(plot, x_axis_, *curve->value_axis).Y(end_y), at_left,
             curve->label_place.testFlag(Qt::AlignBottom)});
    }
    label_places_ =
        PlaceLineLabels(plot, labels, [&](const QRectF& rect) { return cover.Crosses(rect); });
    // A label sent to the margin lies outside the plot.
    painter.setClipping(false);
    painter.setFont(ChartFont());
    for (std::size_t i = 0; i < labelled.size(); ++i) {
        const ChartCurve& curve = *labelled[i];
        const QRgb color = curve.streamed ? curve.streamed->last.color : curve.shown_colors.back();
        painter.setPen(QColor::fromRgb(color));
        painter.drawText(
            QPointF(label_places_[i].left(), label_places_[i].top() + metrics.ascent()),
            curve.label);
    }
}

void SegmentLayer::PaintPoints(QPainter& painter, const ChartCurve& curve, const PointsView& view,
                               const PlotMapping& map, const QRectF& clip) const {
    const QList<QPointF>& points = view.points;
    if (points.size() == 1 && !view.colors.empty()) {
        PaintLonePoint(painter, map.At(points.front()), view.colors.front(), clip);
        return;
    }
    if (curve.pen_style != Qt::SolidLine) {
        PaintStyledCurve(painter, view, map, curve.pen_style);
        return;
    }
    if (points.size() < 2) {
        return;
    }
    const auto x_at = [&](qsizetype i) { return map.X(points[i].x()); };
    // x never falls along a curve: the points that matter are found by halving.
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
    const qsizetype first_inside = first_beyond(clip.left() - kOverhang);
    const qsizetype last_inside = first_beyond(clip.right() + kOverhang);

    const QTransform device = painter.deviceTransform();
    const bool whole_pixels = OnWholePixels(device);
    // Columns stand for one-pixel solid lines only, which all curves here are: a curve drawn
    // with a wider or broken pen must go to PaintLines whatever its density.
    CurveDrawing drawing = drawing_;
    if (drawing == CurveDrawing::kAuto) {
        const bool dense = static_cast<double>(last_inside - first_inside) > DenseLimit(clip);
        if (!dense || !whole_pixels) {
            PaintLines(painter, view, map, std::max<qsizetype>(first_inside, 1),
                       std::min(last_inside + 1, points.size()));
            return;
        }
        drawing = CurveDrawing::kColumns;
    }
    if (drawing == CurveDrawing::kEverySegment || !whole_pixels) {
        PaintLines(painter, view, map, 1, points.size());
        return;
    }
    PaintSpans(painter, view, map, device, clip, drawing);
}

void SegmentLayer::PaintStreamedCurve(QPainter& painter, const ChartCurve& curve,
                                      const PlotMapping& map, const QRectF& clip) const {
    const StreamedCurve& stream = *curve.streamed;
    if (stream.count == 1) {
        PaintLonePoint(painter, map.At(QPointF(stream.first.x, stream.first.y)), stream.first.color,
                       clip);
        return;
    }
    if (stream.count < 2) {
        return;
    }
    // One pass over the points keeps what this frame draws of them, as PaintPoints would draw
    // them all: the few segments of a sparse curve, or the few points per column of a dense one.
    const QTransform device = painter.deviceTransform();
    if (drawing_ == CurveDrawing::kAuto && curve.pen_style == Qt::SolidLine) {
        const DigestFrame frame{clip.left() - kOverhang, clip.right() + kOverhang, DenseLimit(clip),
                                BoxOf(clip, device), device.dx()};
        const CurveDigest digest = DigestCurve(stream, map, frame);
        if (digest.plain && !digest.dense) {
            PaintLines(painter, ViewOf(digest.window), map, 1, digest.window.points.size());
            return;
        }
        if (digest.plain && OnWholePixels(device) && digest.columns_stand_for_all) {
            PaintSpans(painter, ViewOf(digest.columns), map, device, clip, CurveDrawing::kColumns);
            return;
        }
    }
    // What the digest does not cover (a curve out of order, a column changing colour, a test's
    // fixed drawing) is drawn from all the points.
    const CurvePoints all = ReadAllPoints(stream);
    PaintPoints(painter, curve, ViewOf(all), map, clip);
}

}  // namespace modal::ui
