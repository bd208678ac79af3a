#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include <QPoint>
#include <QPointF>
#include <QString>

#include "chart_curve.h"

QT_FORWARD_DECLARE_CLASS(QChartView)
QT_FORWARD_DECLARE_CLASS(QEvent)
QT_FORWARD_DECLARE_CLASS(QHelpEvent)
QT_FORWARD_DECLARE_CLASS(QMouseEvent)
QT_FORWARD_DECLARE_CLASS(QRectF)
QT_FORWARD_DECLARE_CLASS(QRubberBand)
QT_FORWARD_DECLARE_CLASS(QWidget)

namespace modal::ui {

class AxisLayout;

/// How far from a drawn point, in pixels, the mouse still picks it or reads about it.
inline constexpr double kPickRadius = 8.0;

/// A left drag zooms when it goes further than this to the right and down; a drag beyond it in
/// any other direction restores the automatic scaling.
inline constexpr int kDragThreshold = 16;

/// Whether a left drag by `delta` asks for a zoom: further than the threshold right and down.
inline bool IsZoomDrag(QPoint delta) {
    return delta.x() > kDragThreshold && delta.y() > kDragThreshold;
}

/// Whether a left drag by `delta` asks to restore the automatic scaling: beyond the threshold
/// in any direction but a zoom's.
inline bool IsRestoreDrag(QPoint delta) {
    return !IsZoomDrag(delta) &&
           (std::abs(delta.x()) > kDragThreshold || std::abs(delta.y()) > kDragThreshold);
}

/// Answers the tool-tip event `help` over `widget`: shows `text`, or hides the tool tip where
/// there is nothing to say, so that a stale one does not linger.
void AnswerToolTip(const QHelpEvent& help, const QString& text, QWidget* widget);

/// A right click may wander this far (Manhattan length) and still open the context menu.
inline constexpr int kClickSlop = 3;

/// A point drawn on a chart.
struct ChartHit {
    int series = 0;
    qsizetype index = 0;
    QPointF value;
};

/// What the mouse does on a chart: zoom (left drag right and down), restore the automatic
/// scaling (any other left drag), scroll (right drag), ask for the context menu (right click),
/// pick a point (double click) and read about one (hover). Positions are in the viewport's
/// coordinates.
class ChartNavigation {
public:
    /// `view`, `axes` and `curves` outlive the navigation.
    ChartNavigation(QChartView& view, AxisLayout& axes, const std::vector<ChartCurve>& curves);
    ~ChartNavigation();

    ChartNavigation(const ChartNavigation&) = delete;
    ChartNavigation& operator=(const ChartNavigation&) = delete;

    /// The drawn point nearest to `viewport_position`, of the pickable series' points inside
    /// the plot area, when it lies within kPickRadius pixels: a click on a title, a label or
    /// the empty plot picks nothing.
    std::optional<ChartHit> NearestPoint(QPoint viewport_position) const;

    /// What hovering over a point shows; without it the chart shows no tool tips.
    void SetToolTipText(std::function<QString(const ChartHit&)> text);

    /// The tool tip for `viewport_position`: empty where there is none.
    QString ToolTipAt(QPoint viewport_position) const;

    /// Shows or hides the tool tip a tool-tip event asks for. Returns false for other events,
    /// and when the chart shows no tool tips.
    bool HandleToolTip(QEvent* event);

    /// The point a double click picks: none for other buttons, or during a drag.
    std::optional<ChartHit> DoubleClicked(const QMouseEvent& event) const;

    void Press(const QMouseEvent& event);
    /// Returns false while a right click has not yet wandered far enough to be a drag: the
    /// event is then left to whoever else wants it.
    bool Move(const QMouseEvent& event);
    /// Ends a drag. Returns where the context menu is asked for, when the right button went up
    /// without having dragged the chart.
    std::optional<QPoint> Release(const QMouseEvent& event);

private:
    QPointF ChartPosition(const QPoint& viewport_position) const;
    /// Whether the chart has been laid out: zooms and scrolls are measured on its plot area.
    bool HasPlotArea() const;
    void ZoomTo(const QRectF& chart_rect);
    void ScrollBy(QPointF chart_delta);

    QChartView& view_;
    AxisLayout& axes_;
    const std::vector<ChartCurve>& curves_;
    std::function<QString(const ChartHit&)> tool_tip_text_;

    Qt::MouseButton drag_button_ = Qt::NoButton;
    QPoint drag_start_;
    QPoint drag_last_;
    bool dragged_ = false;
    QRubberBand* rubber_band_ = nullptr;  // owned by the viewport
};

}  // namespace modal::ui
