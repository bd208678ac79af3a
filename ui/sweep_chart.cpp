#include "sweep_chart.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include <QCategoryAxis>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QHelpEvent>
#include <QLineSeries>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QRubberBand>
#include <QToolTip>
#include <QVarLengthArray>

#include "axis_labels.h"
#include "engine/settings/texts.h"

namespace modal::ui {
namespace {

using namespace std::chrono_literals;

/// A left drag zooms when it goes further than this to the right and down; a drag beyond it in
/// any other direction restores the automatic scaling.
constexpr int kDragThreshold = 16;

/// Whether a left drag by `delta` asks for a zoom: further than the threshold right and down.
bool IsZoomDrag(QPoint delta) {
    return delta.x() > kDragThreshold && delta.y() > kDragThreshold;
}

/// A right click may wander this far (Manhattan length) and still open the context menu.
constexpr int kClickSlop = 3;

/// Redraws of the curves during a sweep: about one a frame at 60 Hz.
constexpr std::chrono::milliseconds kFrameInterval = 16ms;

/// The longest the window waits for a run's result without handling its events: well under a
/// frame.
constexpr std::chrono::milliseconds kWaitSlice = 5ms;

/// Margins of the chart inside its widget, in per cent of its size.
constexpr int kHorizontalMarginPercent = 3;
constexpr int kVerticalMarginPercent = 4;

/// Above this many points per pixel column, on average over the plot's width, a curve is
/// drawn by columns. Below it a frame draws every segment, which costs some 0.1 us each.
constexpr double kDensePointsPerColumn = 16.0;

/// The window handles its events at most this often during a sweep: often enough for any
/// input, seldom enough that a sweep of fast runs does not spend its time asking.
constexpr std::chrono::microseconds kEventSlice = 1000us;

/// After a frame, the next waits at least this many times what the frame cost.
constexpr int kFrameRestFactor = 5;

/// Z value of the series items in a chart, above the grid and the axes.
constexpr qreal kSeriesZValue = 4.0;

constexpr const char* kChartFontFamily = "Arial";
constexpr int kChartFontPoints = 8;

/// The colours of $00BBGGRR values.
QColor ToQColor(VclColor color) {
    return QColor(static_cast<int>(color & 0xFFu), static_cast<int>((color >> 8) & 0xFFu),
                  static_cast<int>((color >> 16) & 0xFFu));
}

/// Space between a value axis's title and what lies beside it.
constexpr double kTitlePadding = 2.0;

/// What a value axis needs beside its widest label's text: the margins of the toolkit's text
/// item around it, the gap to the axis line, and a little to spare for rounding.
constexpr double kLabelRoom = 16.0;

/// The toolkit gives the value axes together at most this share of the chart's width, however
/// wide their labels; what is beyond it is drawn outside the axis's area.
constexpr double kValueAxesWidthShare = 0.4;

QFont ChartFont() {
    return QFont(kChartFontFamily, kChartFontPoints);
}

}  // namespace

ChartLook ChartLook::Sweep() {
    ChartLook look;
    look.title = QString::fromUtf8(texts::kChartTitle);
    look.bottom_title = QStringLiteral("alfa");
    look.left_title = QStringLiteral("e(alfa)");
    look.right_title = QStringLiteral("u(alfa)");
    // Each series' own colour shows only for points that carry none.
    look.series = {
        {0x0000FF, true},   // Series1: red, e(alfa)
        {0x008000, false},  // Series2: green, the control peak
        {0x00FFFF, false},  // Series3: yellow, its limit
        {0xFF0000, true},   // Series4: blue, never filled
    };
    return look;
}

/// Draws the curves: each line segment in the colour of its end point, one pixel wide,
/// clipped to the plot area (Qt Charts draws a series in one pen only). Frames the plot area
/// too, over the grid lines that fall on its edges.
///
/// While few points share a pixel column, every segment is drawn as a line, as it always was.
/// Qt draws a one-pixel line a half pixel beyond each end, so which pixels a column of many
/// short segments covers depends on every one of them, and no handful of points can stand for
/// them. Beyond kDensePointsPerColumn points per column on average, segments are therefore
/// drawn by columns (SegmentSpans): a column then takes its pixels from a few of its points
/// only, so a frame costs the same at ten thousand points and at ten million.
class SegmentLayer : public QGraphicsItem {
public:
    explicit SegmentLayer(SweepChart& owner) : QGraphicsItem(owner.chart()), owner_(owner) {
        setZValue(kSeriesZValue);
    }

    QRectF boundingRect() const override {
        return owner_.chart()->plotArea().adjusted(-1, -1, 1, 1);
    }

    void PlotAreaChanged() { prepareGeometryChange(); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        const QChart& chart = *owner_.chart();
        painter->save();
        painter->setPen(QPen(Qt::black, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(chart.plotArea());
        // Half a pixel on each side keeps the extreme points, which lie on the plot area's
        // edges, fully drawn.
        const QRectF clip = chart.plotArea().adjusted(-0.5, -0.5, 0.5, 0.5);
        painter->setClipRect(clip);
        for (const SweepChart::Curve& curve : owner_.curves_) {
            if (curve.pen_style == Qt::SolidLine) {
                PaintCurve(*painter, curve, clip);
            } else {
                PaintStyledCurve(*painter, curve);
            }
        }
        painter->restore();
    }

private:
    /// A dashed or dotted curve: each run of one colour as one line, so that the pattern runs
    /// on across its points.
    void PaintStyledCurve(QPainter& painter, const SweepChart::Curve& curve) const {
        const QList<QPointF> points = curve.series->points();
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
                run.append(owner_.Position(curve, points[i - 1]));
                run_color = color;
            }
            run.append(owner_.Position(curve, points[i]));
        }
        flush_run();
    }

    using Drawing = SweepChart::CurveDrawing;

    /// Where a curve's points lie in the item's coordinates: SweepChart::Position, with the
    /// axes read once.
    struct Mapping {
        double left, width, x_min, x_span;
        double bottom, height, y_min, y_span;

        Mapping(const SweepChart& owner, const SweepChart::Curve& curve) {
            const QRectF plot = owner.chart()->plotArea();
            left = plot.left();
            width = plot.width();
            bottom = plot.bottom();
            height = plot.height();
            x_min = owner.bottom_axis_->min();
            x_span = owner.bottom_axis_->max() - x_min;
            y_min = curve.value_axis->min();
            y_span = curve.value_axis->max() - y_min;
        }

        double X(double x) const { return left + (x - x_min) / x_span * width; }

        double Y(double y) const { return bottom - (y - y_min) / y_span * height; }
    };

    void PaintCurve(QPainter& painter, const SweepChart::Curve& curve, const QRectF& clip) const {
        const QList<QPointF> points = curve.series->points();
        if (points.size() < 2) {
            return;
        }
        const Mapping map(owner_, curve);
        const auto x_at = [&](qsizetype i) { return map.X(points[i].x()); };
        // x never falls along a curve: the points that matter are found by halving. A line
        // whose ends both lie beyond an edge by more than its half-pixel overhang draws
        // nothing inside.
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
        // Columns stand for one-pixel solid lines only, which all curves here are: a curve
        // drawn with a wider or broken pen must go to PaintLines whatever its density.
        Drawing drawing = owner_.curve_drawing_;
        if (drawing == Drawing::kAuto) {
            const double columns = std::max(clip.width(), 1.0);
            const bool dense =
                static_cast<double>(last_inside - first_inside) > kDensePointsPerColumn * columns;
            if (!dense || !whole_pixels) {
                PaintLines(painter, curve, points, map, std::max<qsizetype>(first_inside, 1),
                           std::min(last_inside + 1, points.size()));
                return;
            }
            drawing = Drawing::kColumns;
        }
        if (drawing == Drawing::kEverySegment || !whole_pixels) {
            PaintLines(painter, curve, points, map, 1, points.size());
            return;
        }
        PaintSpans(painter, curve, points, map, device, clip, drawing);
    }

    /// The segments ending at points first..end - 1, as lines.
    static void PaintLines(QPainter& painter, const SweepChart::Curve& curve,
                           const QList<QPointF>& points, const Mapping& map, qsizetype first,
                           qsizetype end) {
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
        const auto at = [&](qsizetype i) {
            return QPointF(map.X(points[i].x()), map.Y(points[i].y()));
        };
        QPointF previous = at(first - 1);
        for (qsizetype i = first; i < end; ++i) {
            const QPointF current = at(i);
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

    static void PaintSpans(QPainter& painter, const SweepChart::Curve& curve,
                           const QList<QPointF>& points, const Mapping& map,
                           const QTransform& device, const QRectF& clip, Drawing drawing) {
        const double dx = device.dx();
        const double dy = device.dy();
        // Every pixel the clip may hold; the painter's clip has the last word.
        const PixelBox box{static_cast<int>(std::floor(clip.left() + dx)),
                           static_cast<int>(std::floor(clip.top() + dy)),
                           static_cast<int>(std::ceil(clip.right() + dx)),
                           static_cast<int>(std::ceil(clip.bottom() + dy))};
        const SpanSink paint = [&](const ColumnSpan& span) {
            painter.fillRect(
                QRectF(span.column - dx, span.top - dy, 1.0, span.bottom - span.top + 1.0),
                QColor::fromRgb(span.color));
        };
        const auto index = [](std::size_t i) { return static_cast<qsizetype>(i); };
        const DeviceMapping at{
            [&](std::size_t i) { return map.X(points[index(i)].x()) + dx; },
            [&](std::size_t i) { return map.Y(points[index(i)].y()) + dy; },
            [&](double value) { return map.Y(value) + dy; },
        };
        if (drawing == Drawing::kSegmentSpans) {
            for (std::size_t i = 1; i < static_cast<std::size_t>(points.size()); ++i) {
                SegmentSpans({at.x(i - 1), at.y(i - 1)}, {at.x(i), at.y(i)}, curve.shown_colors[i],
                             box, paint);
            }
            return;
        }
        PolylineColumnSpans(static_cast<std::size_t>(points.size()), at, curve.summary,
                            curve.shown_colors, box, paint);
    }

    SweepChart& owner_;
};

/// Draws the titles of the value axes, the left one reading from bottom to top and the right
/// one from top to bottom (Qt Charts turns both the same way), in the room the margins keep
/// for them outside the axes' labels, so that no label, however wide, runs over a title.
class TitleLayer : public QGraphicsItem {
public:
    TitleLayer(SweepChart& owner, QString left, QString right)
        : QGraphicsItem(owner.chart()),
          owner_(owner),
          left_(std::move(left)),
          right_(std::move(right)) {
        setZValue(kSeriesZValue);
    }

    QRectF boundingRect() const override { return QRectF(QPointF(), owner_.chart()->size()); }

    void ChartResized() { prepareGeometryChange(); }

    /// Where a title stands in the chart's coordinates: its room beside the plot area.
    QRectF TitleRect(Qt::AlignmentFlag side) const {
        const QRectF plot = owner_.chart()->plotArea();
        const double room = SweepChart::TitleRoom();
        const double margin = owner_.HorizontalMargin();
        const double left =
            side == Qt::AlignLeft ? margin : owner_.chart()->size().width() - margin - room;
        return {left, plot.top(), room, plot.height()};
    }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        painter->save();
        painter->setFont(ChartFont());
        painter->setPen(Qt::black);
        PaintTitle(*painter, left_, TitleRect(Qt::AlignLeft), -90.0);
        PaintTitle(*painter, right_, TitleRect(Qt::AlignRight), 90.0);
        painter->restore();
    }

private:
    static void PaintTitle(QPainter& painter, const QString& text, const QRectF& rect,
                           double angle) {
        if (text.isEmpty()) {
            return;
        }
        painter.save();
        painter.translate(rect.center());
        painter.rotate(angle);
        // Turned a quarter, the rectangle's height is the line's length.
        const QRectF line(-rect.height() / 2.0, -rect.width() / 2.0, rect.height(), rect.width());
        painter.drawText(line, Qt::AlignCenter | Qt::TextDontClip, text);
        painter.restore();
    }

    SweepChart& owner_;
    QString left_;
    QString right_;
};

SweepChart::SweepChart(QWidget* parent) : SweepChart(ChartLook::Sweep(), parent) {}

// The view owns the chart it is given here; a chart set later would replace one it made itself.
SweepChart::SweepChart(const ChartLook& look, QWidget* parent)
    : QChartView(new QChart, parent), frame_interval_(kFrameInterval) {
    setRubberBand(QChartView::NoRubberBand);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setBackgroundBrush(Qt::white);

    QChart* chart = this->chart();
    chart->legend()->hide();
    chart->setBackgroundRoundness(0);
    chart->setBackgroundBrush(Qt::white);
    chart->setBackgroundPen(Qt::NoPen);
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    // The empty second line leaves a blank line under the title.
    chart->setTitle(look.title.toHtmlEscaped() + "<br>&nbsp;");
    chart->setTitleFont(ChartFont());
    chart->setTitleBrush(Qt::blue);
    chart->setPlotAreaBackgroundVisible(false);

    bottom_axis_ = CreateAxis(look.bottom_title);
    left_axis_ = CreateAxis(look.left_title);
    right_axis_ = CreateAxis(look.right_title);
    // The title layer draws these two, beside the labels and each the right way round.
    left_axis_->setTitleVisible(false);
    right_axis_->setTitleVisible(false);
    chart->addAxis(bottom_axis_, Qt::AlignBottom);
    chart->addAxis(left_axis_, Qt::AlignLeft);
    chart->addAxis(right_axis_, Qt::AlignRight);
    value_room_ = look.value_room;

    // The series hold the points; the segment layer draws them. Added to the chart, each would
    // get Qt Charts' own line item, which draws in one colour and outlines the whole curve anew
    // (an atan2 per point) at every change: a sweep of thousands of points would spend its time
    // there.
    curves_.resize(look.series.size());
    for (std::size_t i = 0; i < curves_.size(); ++i) {
        auto* series = new QLineSeries(this);
        series->setObjectName(QStringLiteral("Series%1").arg(i + 1));
        series->setColor(ToQColor(look.series[i].color));
        curves_[i].series = series;
        curves_[i].value_axis = look.series[i].on_left_axis ? left_axis_ : right_axis_;
        curves_[i].pen_style = look.series[i].pen_style;
    }
    segments_ = new SegmentLayer(*this);
    titles_ = new TitleLayer(*this, look.left_title, look.right_title);

    connect(chart, &QChart::plotAreaChanged, this, [this] {
        segments_->PlotAreaChanged();
        titles_->ChartResized();
        PlaceAllLabels();
    });
    flush_timer_.setSingleShot(true);
    connect(&flush_timer_, &QTimer::timeout, this, &SweepChart::FlushPoints);

    resize(kInitialWidth, kInitialHeight);
    FitAxes();
}

SweepChart::~SweepChart() {
    // The base class deletes the chart after this object's members are gone: its signals must
    // not reach them.
    chart()->disconnect(this);
}

QCategoryAxis* SweepChart::CreateAxis(const QString& title) {
    auto* axis = new QCategoryAxis(this);
    axis->setObjectName(title);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setTitleText(title);
    axis->setTitleFont(ChartFont());
    axis->setTitleBrush(Qt::black);
    axis->setLabelsFont(ChartFont());
    axis->setLabelsColor(Qt::black);
    axis->setLinePen(QPen(Qt::black, 2));
    axis->setGridLinePen(QPen(Qt::gray, 1, Qt::DotLine));
    axis->setMinorGridLineVisible(false);
    axis->setShadesVisible(false);
    axis->setTruncateLabels(false);
    return axis;
}

SweepChart::Curve& SweepChart::CurveAt(int series) {
    return curves_[SeriesIndex(series)];
}

const SweepChart::Curve& SweepChart::CurveAt(int series) const {
    return curves_[SeriesIndex(series)];
}

std::size_t SweepChart::SeriesIndex(int series) const {
    if (series < 0 || series >= SeriesCount()) {
        throw std::out_of_range("no chart series " + std::to_string(series));
    }
    return static_cast<std::size_t>(series);
}

QLineSeries* SweepChart::Series(int series) const {
    return CurveAt(series).series;
}

void SweepChart::ClearSeries(int series) {
    Curve& curve = CurveAt(series);
    curve.points.clear();
    curve.colors.clear();
    curve.redo = true;
    ScheduleFlush();
}

void SweepChart::AddPoint(int series, double x, double y, VclColor color) {
    Curve& curve = CurveAt(series);
    const QRgb rgb = ToQColor(color).rgb();
    if (curve.points.isEmpty() || x >= curve.points.back().x()) {
        curve.points.append(QPointF(x, y));
        curve.colors.append(rgb);
    } else {
        // The x values stay in ascending order: a point goes after the last one whose x does
        // not exceed its own.
        const auto at =
            std::upper_bound(curve.points.cbegin(), curve.points.cend(), x,
                             [](double value, const QPointF& p) { return value < p.x(); });
        const qsizetype index = at - curve.points.cbegin();
        curve.points.insert(index, QPointF(x, y));
        curve.colors.insert(index, rgb);
        if (index < curve.shown) {
            curve.redo = true;
        }
    }
    ScheduleFlush();
}

void SweepChart::ProcessPendingEvents() {
    // A frame that is due shows now, whether or not the events are asked for this time.
    if (flush_timer_.isActive() && flush_timer_.remainingTime() == 0) {
        FlushPoints();
    }
    if (since_events_.isValid() &&
        std::chrono::nanoseconds(since_events_.nsecsElapsed()) < kEventSlice) {
        return;
    }
    since_events_.start();
    QCoreApplication::processEvents();
    window_work_ += std::chrono::nanoseconds(since_events_.nsecsElapsed());
}

void SweepChart::WaitForResult(PendingResult& result) {
    // A single run may take seconds. The window handles its events in between short waits on
    // the result itself, so it never stays deaf for longer than a slice and the sweep goes on
    // the moment the result is there.
    while (!result.Ready()) {
        QCoreApplication::processEvents();
        if (result.WaitFor(kWaitSlice)) {
            break;
        }
    }
}

void SweepChart::ScheduleFlush() {
    if (flush_timer_.isActive()) {
        return;
    }
    // The first change after a pause shows at once; later ones wait for the next frame. A frame
    // costs more than its painting: the axes are laid out anew, the labels shaped, the picture
    // handed to the X server, which on a busy machine takes its time. All the window's work
    // since the last frame counts, and after dear frames the next waits so much longer that
    // the window takes at most a sixth of the time whatever a frame costs. An interval of
    // nothing shows every change at once.
    std::chrono::milliseconds wait = 0ms;
    if (since_flush_.isValid()) {
        auto interval = frame_interval_;
        if (interval > 0ms) {
            interval = std::max(interval, std::chrono::duration_cast<std::chrono::milliseconds>(
                                              kFrameRestFactor * frame_cost_));
        }
        wait = std::max(0ms, interval - std::chrono::milliseconds(since_flush_.elapsed()));
    }
    flush_timer_.start(wait);
}

void SweepChart::SetFrameInterval(std::chrono::milliseconds interval) {
    frame_interval_ = interval;
}

void SweepChart::SetCurveDrawing(CurveDrawing drawing) {
    curve_drawing_ = drawing;
    segments_->update();
}

bool SweepChart::ShowNewPoints(Curve& curve) {
    const qsizetype count = curve.points.size();
    if (curve.redo || curve.shown == 0) {
        if (curve.shown == 0 && count == 0 && curve.series->count() == 0) {
            curve.redo = false;
            return false;
        }
        // One replace costs one pass over the points; appending them one by one would cost
        // a pass each.
        curve.series->replace(curve.points);
        curve.shown_colors.assign(curve.colors.cbegin(), curve.colors.cend());
        curve.summary.Clear();
        curve.x_bounds = {};
        curve.y_bounds = {};
        curve.shown = 0;
        curve.redo = false;
    } else if (curve.shown == count) {
        return false;
    } else {
        curve.series->append(curve.points.mid(curve.shown));
        curve.shown_colors.insert(curve.shown_colors.end(), curve.colors.cbegin() + curve.shown,
                                  curve.colors.cend());
    }
    // Only the new points: a frame's cost does not grow with the points already shown.
    for (qsizetype i = curve.shown; i < count; ++i) {
        const QPointF& point = curve.points[i];
        curve.summary.Append(point.y(), curve.colors[i]);
        curve.x_bounds.Add(point.x());
        curve.y_bounds.Add(point.y());
    }
    curve.shown = count;
    return true;
}

void SweepChart::FlushPoints() {
    flush_timer_.stop();
    since_flush_.restart();
    frame_cost_ = window_work_;
    window_work_ = 0ns;

    struct Counted {
        SweepChart& chart;

        ~Counted() {
            chart.window_work_ += std::chrono::nanoseconds(chart.since_flush_.nsecsElapsed());
        }
    } counted{*this};

    bool changed = false;
    for (Curve& curve : curves_) {
        changed = ShowNewPoints(curve) || changed;
    }
    if (!changed) {
        return;
    }
    if (auto_scaled_) {
        FitAxes();
    }
    segments_->update();
}

QPointF SweepChart::Position(const Curve& curve, QPointF value) const {
    const QRectF plot = chart()->plotArea();
    const QCategoryAxis& x = *bottom_axis_;
    const QCategoryAxis& y = *curve.value_axis;
    const double across = (value.x() - x.min()) / (x.max() - x.min());
    const double up = (value.y() - y.min()) / (y.max() - y.min());
    return {plot.left() + across * plot.width(), plot.bottom() - up * plot.height()};
}

QPointF SweepChart::PointPosition(int series, QPointF value) const {
    return Position(CurveAt(series), value);
}

QColor SweepChart::PointColor(int series, qsizetype index) const {
    return QColor::fromRgb(CurveAt(series).colors.at(index));
}

void SweepChart::Bounds::Add(double value) {
    if (std::isfinite(value)) {
        min = std::min(min, value);
        max = std::max(max, value);
    }
}

SweepChart::Range SweepChart::Bounds::ToRange() const {
    if (!(min <= max)) {
        return {};
    }
    if (min == max) {
        const double room = std::max(std::abs(min) * 0.01, 0.01);
        return {min - room, max + room};
    }
    return {min, max};
}

void SweepChart::FitAxes() {
    Bounds x;
    Bounds left;
    Bounds right;
    for (const Curve& curve : curves_) {
        Bounds& y = curve.value_axis == left_axis_ ? left : right;
        x.Add(curve.x_bounds.min);
        x.Add(curve.x_bounds.max);
        y.Add(curve.y_bounds.min);
        y.Add(curve.y_bounds.max);
    }
    const auto with_room = [this](Range range) {
        const double room = (range.max - range.min) * value_room_;
        return Range{range.min - room, range.max + room};
    };
    SetAxisRanges(x.ToRange(), with_room(left.ToRange()), with_room(right.ToRange()));
}

void SweepChart::SetAxisRange(QCategoryAxis* axis, Range range) {
    axis->setRange(range.min, range.max);
    PlaceLabels(axis);
    segments_->update();
}

void SweepChart::SetAxisRanges(Range x, Range left, Range right) {
    SetAxisRange(bottom_axis_, x);
    SetAxisRange(left_axis_, left);
    SetAxisRange(right_axis_, right);
}

void SweepChart::PlaceLabels(QCategoryAxis* axis) {
    const double min = axis->min();
    const double max = axis->max();
    const bool vertical = axis->orientation() == Qt::Vertical;
    const QRectF plot = chart()->plotArea();
    const double length = vertical ? plot.height() : plot.width();
    const QFontMetricsF metrics(axis->labelsFont());
    const QLocale locale = QLocale::system();

    struct Labels {
        std::vector<double> values;
        QStringList texts;
    };

    const auto labels_for = [&](int max_labels) {
        Labels labels{AxisLabelValues(min, max, std::max(max_labels, 1)), {}};
        for (const double value : labels.values) {
            labels.texts.append(FormatAxisLabel(value, locale));
        }
        return labels;
    };
    const auto widest = [&](const QStringList& texts) {
        double width = 0.0;
        for (const QString& text : texts) {
            width = std::max(width, metrics.horizontalAdvance(text));
        }
        return width;
    };
    // How many labels of a size fit along the axis with a gap between them.
    const auto fitting = [&](double label_size) {
        const double gap = vertical ? metrics.height() : 2.0 * metrics.averageCharWidth();
        return static_cast<int>(length / (label_size + gap));
    };

    Labels labels;
    if (length > 0.0) {
        // No label is wider than the wider end of the range written with three decimals.
        QLocale grouped = locale;
        grouped.setNumberOptions(QLocale::DefaultNumberOptions);
        const QStringList ends = {grouped.toString(min, 'f', 3), grouped.toString(max, 'f', 3)};
        labels = labels_for(fitting(vertical ? metrics.height() : widest(ends)));
        if (!vertical) {
            // The labels found are often narrower than feared: more of them may fit.
            Labels denser = labels_for(fitting(widest(labels.texts)));
            if (static_cast<int>(denser.values.size()) <= fitting(widest(denser.texts))) {
                labels = std::move(denser);
            }
        }
    }
    if (labels.values.empty()) {
        // Qt Charts misplaces the title of an axis without labels: label the middle at least.
        const double middle = min + (max - min) / 2.0;
        labels = {{middle}, {FormatAxisLabel(middle, locale)}};
    }

    // Changing the categories lays the chart out again: leave them when they are right.
    const QStringList current = axis->categoriesLabels();
    bool same = current == labels.texts;
    for (qsizetype i = 0; same && i < labels.texts.size(); ++i) {
        same = axis->endValue(labels.texts[i]) == labels.values[static_cast<std::size_t>(i)];
    }
    if (same) {
        return;
    }
    for (const QString& label : current) {
        axis->remove(label);
    }
    // The first category starts below the range, so that no grid line marks its start.
    axis->setStartValue(min - (max - min));
    for (qsizetype i = 0; i < labels.texts.size(); ++i) {
        axis->append(labels.texts[i], labels.values[static_cast<std::size_t>(i)]);
    }
    if (vertical) {
        UpdateMargins();
    }
}

void SweepChart::PlaceAllLabels() {
    PlaceLabels(bottom_axis_);
    PlaceLabels(left_axis_);
    PlaceLabels(right_axis_);
}

int SweepChart::HorizontalMargin() const {
    return width() * kHorizontalMarginPercent / 100;
}

double SweepChart::TitleRoom() {
    return QFontMetricsF(ChartFont()).height() + 2.0 * kTitlePadding;
}

void SweepChart::UpdateMargins() {
    const int horizontal = HorizontalMargin();
    const int vertical = height() * kVerticalMarginPercent / 100;
    const auto label_width = [](QCategoryAxis* axis) {
        const QFontMetricsF metrics(axis->labelsFont());
        double width = 0.0;
        for (const QString& label : axis->categoriesLabels()) {
            width = std::max(width, metrics.boundingRect(label).width());
        }
        return width + kLabelRoom;
    };
    const double left_labels = label_width(left_axis_);
    const double right_labels = label_width(right_axis_);
    const auto title = static_cast<int>(std::ceil(TitleRoom()));

    // Labels wider than the toolkit lets an axis be get the rest of their room from the margin;
    // that narrows the chart and with it the axes' share, so settle it in a few rounds.
    int left_extra = 0;
    int right_extra = 0;
    for (int round = 0; round < 4; ++round) {
        const double inner =
            chart()->size().width() - 2.0 * (horizontal + title) - left_extra - right_extra;
        const double axis_share = std::floor(kValueAxesWidthShare * inner / 2.0);
        left_extra = static_cast<int>(std::ceil(std::max(0.0, left_labels - axis_share)));
        right_extra = static_cast<int>(std::ceil(std::max(0.0, right_labels - axis_share)));
    }
    const QMargins margins(horizontal + title + left_extra, vertical,
                           horizontal + title + right_extra, vertical);
    if (chart()->margins() != margins) {
        chart()->setMargins(margins);
    }
}

void SweepChart::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    titles_->ChartResized();
    UpdateMargins();
}

void SweepChart::changeEvent(QEvent* event) {
    // The labels use the separators of the user's regional settings.
    if (event->type() == QEvent::LocaleChange) {
        PlaceAllLabels();
    }
    QChartView::changeEvent(event);
}

QImage SweepChart::RenderPicture() {
    FlushPoints();
    // Categories placed for a new plot area lay the chart out again; settle that first.
    for (int round = 0; round < 3 && !chart()->layout()->isActivated(); ++round) {
        chart()->layout()->activate();
    }
    QImage picture(size(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    QWidget::render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return picture;
}

QPointF SweepChart::ChartPosition(const QPoint& view_position) const {
    return chart()->mapFromScene(mapToScene(view_position));
}

bool SweepChart::HasPlotArea() const {
    const QRectF plot = chart()->plotArea();
    return plot.width() > 0.0 && plot.height() > 0.0;
}

void SweepChart::ZoomTo(const QRectF& chart_rect) {
    if (!HasPlotArea()) {
        return;
    }
    const QRectF plot = chart()->plotArea();
    const auto value_at = [](QCategoryAxis* axis, double fraction) {
        return axis->min() + fraction * (axis->max() - axis->min());
    };
    const double left = (chart_rect.left() - plot.left()) / plot.width();
    const double right = (chart_rect.right() - plot.left()) / plot.width();
    const double top = (plot.bottom() - chart_rect.top()) / plot.height();
    const double bottom = (plot.bottom() - chart_rect.bottom()) / plot.height();
    auto_scaled_ = false;
    SetAxisRanges({value_at(bottom_axis_, left), value_at(bottom_axis_, right)},
                  {value_at(left_axis_, bottom), value_at(left_axis_, top)},
                  {value_at(right_axis_, bottom), value_at(right_axis_, top)});
}

void SweepChart::ScrollBy(QPointF chart_delta) {
    if (!HasPlotArea()) {
        return;
    }
    const QRectF plot = chart()->plotArea();
    // The data follow the pointer: the ranges move the other way.
    const auto shifted = [](QCategoryAxis* axis, double fraction) {
        const double shift = fraction * (axis->max() - axis->min());
        return Range{axis->min() + shift, axis->max() + shift};
    };
    const double across = -chart_delta.x() / plot.width();
    const double up = chart_delta.y() / plot.height();
    auto_scaled_ = false;
    SetAxisRanges(shifted(bottom_axis_, across), shifted(left_axis_, up), shifted(right_axis_, up));
}

void SweepChart::RestoreAutoScale() {
    auto_scaled_ = true;
    FitAxes();
}

std::optional<ChartHit> SweepChart::NearestPoint(QPoint viewport_position) const {
    if (!HasPlotArea()) {
        return std::nullopt;
    }
    const QPointF at = ChartPosition(viewport_position);
    // Points on the plot area's edges count, as they are drawn.
    const QRectF plot = chart()->plotArea().adjusted(-0.5, -0.5, 0.5, 0.5);
    std::optional<ChartHit> nearest;
    double nearest_distance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < curves_.size(); ++i) {
        const QList<QPointF> points = curves_[i].series->points();
        for (qsizetype k = 0; k < points.size(); ++k) {
            const QPointF position = Position(curves_[i], points[k]);
            if (!plot.contains(position)) {
                continue;
            }
            const QPointF offset = position - at;
            const double distance = QPointF::dotProduct(offset, offset);
            if (distance < nearest_distance) {
                nearest_distance = distance;
                nearest = ChartHit{static_cast<int>(i), k, points[k]};
            }
        }
    }
    return nearest;
}

void SweepChart::SetToolTipText(std::function<QString(const ChartHit&)> text) {
    tool_tip_text_ = std::move(text);
}

QString SweepChart::ToolTipAt(QPoint viewport_position) const {
    if (!tool_tip_text_) {
        return {};
    }
    const std::optional<ChartHit> hit = NearestPoint(viewport_position);
    return hit ? tool_tip_text_(*hit) : QString();
}

QRectF SweepChart::VerticalTitleRect(Qt::AlignmentFlag side) const {
    const QRectF in_scene = chart()->mapRectToScene(titles_->TitleRect(side));
    return mapFromScene(in_scene).boundingRect().translated(viewport()->pos());
}

bool SweepChart::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip && tool_tip_text_) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = ToolTipAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), text, viewport());
        }
        return true;
    }
    return QChartView::viewportEvent(event);
}

void SweepChart::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && drag_button_ == Qt::NoButton) {
        if (const std::optional<ChartHit> hit = NearestPoint(event->position().toPoint())) {
            emit PointDoubleClicked(hit->value);
        }
    }
    event->accept();
}

void SweepChart::mousePressEvent(QMouseEvent* event) {
    const Qt::MouseButton button = event->button();
    if (drag_button_ != Qt::NoButton || (button != Qt::LeftButton && button != Qt::RightButton)) {
        event->accept();
        return;
    }
    drag_button_ = button;
    drag_start_ = event->position().toPoint();
    drag_last_ = drag_start_;
    dragged_ = false;
    event->accept();
}

void SweepChart::mouseMoveEvent(QMouseEvent* event) {
    const QPoint now = event->position().toPoint();
    if (drag_button_ == Qt::LeftButton) {
        if (IsZoomDrag(now - drag_start_)) {
            if (rubber_band_ == nullptr) {
                rubber_band_ = new QRubberBand(QRubberBand::Rectangle, viewport());
            }
            rubber_band_->setGeometry(QRect(drag_start_, now));
            rubber_band_->show();
        } else if (rubber_band_ != nullptr) {
            rubber_band_->hide();
        }
    } else if (drag_button_ == Qt::RightButton) {
        if (!dragged_ && (now - drag_start_).manhattanLength() <= kClickSlop) {
            return;
        }
        dragged_ = true;
        ScrollBy(ChartPosition(now) - ChartPosition(drag_last_));
        drag_last_ = now;
    }
    event->accept();
}

void SweepChart::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != drag_button_) {
        event->accept();
        return;
    }
    drag_button_ = Qt::NoButton;
    const QPoint now = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        if (rubber_band_ != nullptr) {
            rubber_band_->hide();
        }
        const QPoint delta = now - drag_start_;
        if (IsZoomDrag(delta)) {
            ZoomTo(QRectF(ChartPosition(drag_start_), ChartPosition(now)));
        } else if (std::abs(delta.x()) > kDragThreshold || std::abs(delta.y()) > kDragThreshold) {
            RestoreAutoScale();
        }
    } else if (!dragged_) {
        emit ContextPopup(viewport()->mapTo(this, now));
    }
    event->accept();
}

void SweepChart::contextMenuEvent(QContextMenuEvent* event) {
    // The mouse opens the menu when the right button goes up; the keyboard's menu key opens it
    // in the middle of the chart.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        emit ContextPopup(rect().center());
    }
    event->accept();
}

}  // namespace modal::ui
