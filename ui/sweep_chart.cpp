#include "sweep_chart.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <QCategoryAxis>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QVarLengthArray>

#include "axis_labels.h"
#include "engine/texts.h"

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

/// Z value of the series items in a chart, above the grid and the axes.
constexpr qreal kSeriesZValue = 4.0;

constexpr const char* kChartFontFamily = "Arial";
constexpr int kChartFontPoints = 8;

/// The colours of $00BBGGRR values.
QColor ToQColor(VclColor color) {
    return QColor(static_cast<int>(color & 0xFFu), static_cast<int>((color >> 8) & 0xFFu),
                  static_cast<int>((color >> 16) & 0xFFu));
}

/// Each series' own colour, shown only for points that carry none.
constexpr std::array<VclColor, kChartSeriesCount> kSeriesColors = {
    0x0000FF,  // Series1: red
    0x008000,  // Series2: green
    0x00FFFF,  // Series3: yellow
    0xFF0000,  // Series4: blue
};

/// Series1 and Series4 belong to the left axis, Series2 and Series3 to the right one.
constexpr std::array<bool, kChartSeriesCount> kOnLeftAxis = {true, false, false, true};

QFont ChartFont() {
    return QFont(kChartFontFamily, kChartFontPoints);
}

std::size_t SeriesIndex(int series) {
    if (series < 0 || series >= kChartSeriesCount) {
        throw std::out_of_range("no chart series " + std::to_string(series));
    }
    return static_cast<std::size_t>(series);
}

}  // namespace

/// Draws the curves: each line segment in the colour of its end point, one pixel wide,
/// clipped to the plot area (Qt Charts draws a series in one pen only). Frames the plot area
/// too, over the grid lines that fall on its edges.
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
        painter->setClipRect(chart.plotArea().adjusted(-0.5, -0.5, 0.5, 0.5));
        for (const SweepChart::Curve& curve : owner_.curves_) {
            PaintCurve(*painter, curve);
        }
        painter->restore();
    }

private:
    void PaintCurve(QPainter& painter, const SweepChart::Curve& curve) const {
        const QList<QPointF> points = curve.series->points();
        if (points.size() < 2) {
            return;
        }
        // Consecutive segments of one colour go to the painter together.
        QVarLengthArray<QLineF, 256> run;
        QColor run_color;
        const auto flush_run = [&] {
            if (!run.isEmpty()) {
                painter.setPen(QPen(run_color, 1));
                painter.drawLines(run.constData(), static_cast<int>(run.size()));
                run.clear();
            }
        };
        QPointF previous = owner_.Position(curve, points.front());
        for (qsizetype i = 1; i < points.size(); ++i) {
            const QPointF current = owner_.Position(curve, points[i]);
            const QColor& color = curve.shown_colors[i];
            if (color != run_color) {
                flush_run();
                run_color = color;
            }
            run.append(QLineF(previous, current));
            previous = current;
        }
        flush_run();
    }

    SweepChart& owner_;
};

// The view owns the chart it is given here; a chart set later would replace one it made itself.
SweepChart::SweepChart(QWidget* parent)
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
    chart->setTitle(QString::fromUtf8(texts::kChartTitle).toHtmlEscaped() + "<br>&nbsp;");
    chart->setTitleFont(ChartFont());
    chart->setTitleBrush(Qt::blue);
    chart->setPlotAreaBackgroundVisible(false);

    bottom_axis_ = CreateAxis("alfa");
    left_axis_ = CreateAxis("e(alfa)");
    right_axis_ = CreateAxis("u(alfa)");
    chart->addAxis(bottom_axis_, Qt::AlignBottom);
    chart->addAxis(left_axis_, Qt::AlignLeft);
    chart->addAxis(right_axis_, Qt::AlignRight);

    // The series hold the points; the segment layer draws them. Added to the chart, each would
    // get Qt Charts' own line item, which draws in one colour and outlines the whole curve anew
    // (an atan2 per point) at every change: a sweep of thousands of points would spend its time
    // there.
    for (std::size_t i = 0; i < curves_.size(); ++i) {
        auto* series = new QLineSeries(this);
        series->setObjectName(QStringLiteral("Series%1").arg(i + 1));
        series->setColor(ToQColor(kSeriesColors[i]));
        curves_[i].series = series;
        curves_[i].value_axis = kOnLeftAxis[i] ? left_axis_ : right_axis_;
    }
    segments_ = new SegmentLayer(*this);

    connect(chart, &QChart::plotAreaChanged, this, [this] {
        segments_->PlotAreaChanged();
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

QCategoryAxis* SweepChart::CreateAxis(const char* title) {
    auto* axis = new QCategoryAxis(this);
    axis->setObjectName(QString::fromLatin1(title));
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setTitleText(QString::fromLatin1(title));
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

QLineSeries* SweepChart::Series(int series) const {
    return CurveAt(series).series;
}

void SweepChart::ClearSeries(int series) {
    Curve& curve = CurveAt(series);
    curve.points.clear();
    curve.colors.clear();
    curve.changed = true;
    ScheduleFlush();
}

void SweepChart::AddPoint(int series, double x, double y, VclColor color) {
    Curve& curve = CurveAt(series);
    if (curve.points.isEmpty() || x >= curve.points.back().x()) {
        curve.points.append(QPointF(x, y));
        curve.colors.append(ToQColor(color));
    } else {
        // The x values stay in ascending order: a point goes after the last one whose x does
        // not exceed its own.
        const auto at =
            std::upper_bound(curve.points.cbegin(), curve.points.cend(), x,
                             [](double value, const QPointF& p) { return value < p.x(); });
        const qsizetype index = at - curve.points.cbegin();
        curve.points.insert(index, QPointF(x, y));
        curve.colors.insert(index, ToQColor(color));
    }
    curve.changed = true;
    ScheduleFlush();
}

void SweepChart::ProcessPendingEvents() {
    QCoreApplication::processEvents();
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
    // The first change after a pause shows at once; later ones wait for the next frame.
    std::chrono::milliseconds wait = 0ms;
    if (since_flush_.isValid()) {
        wait = std::max(0ms, frame_interval_ - std::chrono::milliseconds(since_flush_.elapsed()));
    }
    flush_timer_.start(wait);
}

void SweepChart::SetFrameInterval(std::chrono::milliseconds interval) {
    frame_interval_ = interval;
}

void SweepChart::FlushPoints() {
    flush_timer_.stop();
    since_flush_.restart();
    bool changed = false;
    for (Curve& curve : curves_) {
        if (curve.changed) {
            // One replace costs one pass over the points; appending them one by one would
            // cost a pass each.
            curve.series->replace(curve.points);
            curve.shown_colors = curve.colors;
            curve.changed = false;
            changed = true;
        }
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
    return CurveAt(series).colors.at(index);
}

void SweepChart::FitAxes() {
    struct Bounds {
        double min = std::numeric_limits<double>::infinity();
        double max = -std::numeric_limits<double>::infinity();

        void Add(double value) {
            if (std::isfinite(value)) {
                min = std::min(min, value);
                max = std::max(max, value);
            }
        }

        /// The data's own range; one value gets a little room, no data the unit range.
        Range ToRange() const {
            if (!(min <= max)) {
                return {};
            }
            if (min == max) {
                const double room = std::max(std::abs(min) * 0.01, 0.01);
                return {min - room, max + room};
            }
            return {min, max};
        }
    };

    Bounds x;
    Bounds left;
    Bounds right;
    for (std::size_t i = 0; i < curves_.size(); ++i) {
        Bounds& y = kOnLeftAxis[i] ? left : right;
        for (const QPointF& point : curves_[i].series->points()) {
            x.Add(point.x());
            y.Add(point.y());
        }
    }
    SetAxisRanges(x.ToRange(), left.ToRange(), right.ToRange());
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
}

void SweepChart::PlaceAllLabels() {
    PlaceLabels(bottom_axis_);
    PlaceLabels(left_axis_);
    PlaceLabels(right_axis_);
}

void SweepChart::UpdateMargins() {
    const int horizontal = width() * kHorizontalMarginPercent / 100;
    const int vertical = height() * kVerticalMarginPercent / 100;
    chart()->setMargins(QMargins(horizontal, vertical, horizontal, vertical));
}

void SweepChart::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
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
