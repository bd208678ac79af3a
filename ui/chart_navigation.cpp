/*
 * Turns mouse input over a chart view into zooming, scrolling and point picking. Press records a
 * button and its start, Move previews a zoom or scrolls, and Release ends the gesture, so the
 * three share the drag state and must come in that order. New ranges are worked out as shares of
 * the plot area and handed to the axis layout for the bottom, left and right axes together. Tool
 * tips and double clicks both go through the same search for the nearest drawn point.
 */
#include "chart_navigation.h"

#include <cmath>
#include <utility>

#include <QCategoryAxis>
#include <QChartView>
#include <QHelpEvent>
#include <QLineSeries>
#include <QMouseEvent>
#include <QRubberBand>
#include <QToolTip>

#include "axis_layout.h"
#include "plot_mapping.h"

namespace modal::ui {

ChartNavigation::ChartNavigation(QChartView& view, AxisLayout& axes,
                                 const std::vector<ChartCurve>& curves)
    : view_(view), axes_(axes), curves_(curves) {}

ChartNavigation::~ChartNavigation() = default;

// Goes through the scene because the plot area is given in the chart's coordinates, while mouse
// positions arrive in the viewport's.
QPointF ChartNavigation::ChartPosition(const QPoint& viewport_position) const {
    return view_.chart()->mapFromScene(view_.mapToScene(viewport_position));
}

// Guards the divisions by the plot's width and height in ZoomTo and ScrollBy.
bool ChartNavigation::HasPlotArea() const {
    const QRectF plot = view_.chart()->plotArea();
    return plot.width() > 0.0 && plot.height() > 0.0;
}

void ChartNavigation::ZoomTo(const QRectF& chart_rect) {
    if (!HasPlotArea()) {
        return;
    }
    const QRectF plot = view_.chart()->plotArea();
    const auto value_at = [](QCategoryAxis* axis, double fraction) {
        return axis->min() + fraction * (axis->max() - axis->min());
    };
    // Shares of the plot's width: with a plot from x = 100 to 500, a rectangle from 200 to 300
    // gives 0.25 and 0.5, so an axis of 0 to 8 becomes 2 to 4. An edge outside the plot gives a
    // share below 0 or above 1 and extends the range.
    const double left = (chart_rect.left() - plot.left()) / plot.width();
    const double right = (chart_rect.right() - plot.left()) / plot.width();
    // Measured up from the plot's bottom, since y grows downwards on screen but values grow
    // upwards.
    const double top = (plot.bottom() - chart_rect.top()) / plot.height();
    const double bottom = (plot.bottom() - chart_rect.bottom()) / plot.height();
    axes_.Hold({value_at(axes_.Bottom(), left), value_at(axes_.Bottom(), right)},
               {value_at(axes_.Left(), bottom), value_at(axes_.Left(), top)},
               {value_at(axes_.Right(), bottom), value_at(axes_.Right(), top)});
}

void ChartNavigation::ScrollBy(QPointF chart_delta) {
    if (!HasPlotArea()) {
        return;
    }
    const QRectF plot = view_.chart()->plotArea();
    // The data follow the pointer: the ranges move the other way.
    const auto shifted = [](QCategoryAxis* axis, double fraction) {
        // Both ends move by the same amount, so the span is kept.
        const double shift = fraction * (axis->max() - axis->min());
        return AxisRange{axis->min() + shift, axis->max() + shift};
    };
    // Dragging 40 pixels right on a plot 400 wide gives -0.1, which turns a range of 0 to 10 into
    // -1 to 9. The vertical share keeps its sign because screen y already runs against the values.
    const double across = -chart_delta.x() / plot.width();
    const double up = chart_delta.y() / plot.height();
    axes_.Hold(shifted(axes_.Bottom(), across), shifted(axes_.Left(), up),
               shifted(axes_.Right(), up));
}

std::optional<ChartHit> ChartNavigation::NearestPoint(QPoint viewport_position) const {
    if (!HasPlotArea()) {
        return std::nullopt;
    }
    const QPointF at = ChartPosition(viewport_position);
    // Points on the plot area's edges count, as they are drawn.
    const QRectF plot_area = view_.chart()->plotArea();
    const QRectF plot = plot_area.adjusted(-0.5, -0.5, 0.5, 0.5);
    std::optional<ChartHit> nearest;
    // Squared, as the distances are.
    constexpr double kReach = kPickRadius * kPickRadius;
    double nearest_distance = 0.0;
    for (std::size_t i = 0; i < curves_.size(); ++i) {
        if (!curves_[i].pickable) {
            continue;
        }
        // Searches the points held by the series, so the hit's index counts within those.
        const QList<QPointF> points = curves_[i].series->points();
        // Each curve is mapped with its own value axis, as the left and right ranges can differ.
        const PlotMapping map(plot_area, *axes_.Bottom(), *curves_[i].value_axis);
        for (qsizetype k = 0; k < points.size(); ++k) {
            const QPointF position = map.At(points[k]);
            if (!plot.contains(position)) {
                continue;
            }
            const QPointF offset = position - at;
            const double distance = QPointF::dotProduct(offset, offset);
            // The reach is inclusive; at equal distances the earlier curve, or the earlier point
            // of one curve, wins.
            if (distance <= kReach && (!nearest || distance < nearest_distance)) {
                nearest_distance = distance;
                nearest = ChartHit{static_cast<int>(i), k, points[k]};
            }
        }
    }
    return nearest;
}

void ChartNavigation::SetToolTipText(std::function<QString(const ChartHit&)> text) {
    tool_tip_text_ = std::move(text);
}

QString ChartNavigation::ToolTipAt(QPoint viewport_position) const {
    if (!tool_tip_text_) {
        return {};
    }
    const std::optional<ChartHit> hit = NearestPoint(viewport_position);
    return hit ? tool_tip_text_(*hit) : QString();
}

bool ChartNavigation::HandleToolTip(QEvent* event) {
    if (event->type() != QEvent::ToolTip || !tool_tip_text_) {
        return false;
    }
    const auto* help = static_cast<QHelpEvent*>(event);
    // An empty text still goes through, so that a tip left from another point is hidden.
    AnswerToolTip(*help, ToolTipAt(help->pos()), view_.viewport());
    return true;
}

void AnswerToolTip(const QHelpEvent& help, const QString& text, QWidget* widget) {
    if (text.isEmpty()) {
        QToolTip::hideText();
    } else {
        QToolTip::showText(help.globalPos(), text, widget);
    }
}

std::optional<ChartHit> ChartNavigation::DoubleClicked(const QMouseEvent& event) const {
    if (event.button() != Qt::LeftButton || drag_button_ != Qt::NoButton) {
        return std::nullopt;
    }
    return NearestPoint(event.position().toPoint());
}

void ChartNavigation::Press(const QMouseEvent& event) {
    const Qt::MouseButton button = event.button();
    // While one button is held, pressing another leaves the running drag untouched.
    if (drag_button_ != Qt::NoButton || (button != Qt::LeftButton && button != Qt::RightButton)) {
        return;
    }
    drag_button_ = button;
    drag_start_ = event.position().toPoint();
    drag_last_ = drag_start_;
    dragged_ = false;
}

bool ChartNavigation::Move(const QMouseEvent& event) {
    const QPoint now = event.position().toPoint();
    if (drag_button_ == Qt::LeftButton) {
        if (IsZoomDrag(now - drag_start_)) {
            if (rubber_band_ == nullptr) {
                // Made at the first zoom drag and reused after that; the viewport, as its parent,
                // deletes it.
                rubber_band_ = new QRubberBand(QRubberBand::Rectangle, view_.viewport());
            }
            rubber_band_->setGeometry(QRect(drag_start_, now));
            rubber_band_->show();
        } else if (rubber_band_ != nullptr) {
            rubber_band_->hide();
        }
    } else if (drag_button_ == Qt::RightButton) {
        // Movement within the slop still counts as a click. Once exceeded, dragged_ stays set, so
        // coming back near the start keeps scrolling.
        if (!dragged_ && (now - drag_start_).manhattanLength() <= kClickSlop) {
            return false;
        }
        dragged_ = true;
        // drag_last_ is still the press position at the first scroll, so the distance covered
        // within the slop is not lost.
        ScrollBy(ChartPosition(now) - ChartPosition(drag_last_));
        drag_last_ = now;
    }
    return true;
}

// Yields a position only for a right click that never became a scroll; left drags zoom or restore
// the automatic scale here.
std::optional<QPoint> ChartNavigation::Release(const QMouseEvent& event) {
    if (event.button() != drag_button_) {
        return std::nullopt;
    }
    drag_button_ = Qt::NoButton;
    const QPoint now = event.position().toPoint();
    if (event.button() == Qt::LeftButton) {
        if (rubber_band_ != nullptr) {
            rubber_band_->hide();
        }
        const QPoint delta = now - drag_start_;
        if (IsZoomDrag(delta)) {
            ZoomTo(QRectF(ChartPosition(drag_start_), ChartPosition(now)));
        } else if (IsRestoreDrag(delta)) {
            axes_.RestoreAutoScale();
        }
        return std::nullopt;
    }
    if (dragged_) {
        return std::nullopt;
    }
    return now;
}

}  // namespace modal::ui
