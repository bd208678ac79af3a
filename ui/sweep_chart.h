#pragma once

#include <array>
#include <chrono>

#include <QChartView>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QTimer>

#include "engine/sweep.h"

QT_FORWARD_DECLARE_CLASS(QCategoryAxis)
QT_FORWARD_DECLARE_CLASS(QLineSeries)
QT_FORWARD_DECLARE_CLASS(QRubberBand)

namespace modal::ui {

class SegmentLayer;

/// The chart of a sweep: e(alfa) against the left axis, the control peak and its limit against
/// the right one, all against alfa. Draws each line segment in the colour of its end point,
/// fits the axes to the data, and lets the user zoom (left drag right and down), restore the
/// automatic scaling (any other left drag), scroll (right drag) and ask for the context menu
/// (right click).
class SweepChart : public QChartView, public SweepView {
    Q_OBJECT

public:
    /// The chart's size when the window opens, and of the picture the command line writes.
    static constexpr int kInitialWidth = 742;
    static constexpr int kInitialHeight = 337;

    explicit SweepChart(QWidget* parent = nullptr);
    ~SweepChart() override;

    void ClearSeries(int series) override;
    void AddPoint(int series, double x, double y, VclColor color) override;
    /// Lets the window repaint and handle input; new points reach the screen at most once a
    /// frame, the first of a pause at once.
    void ProcessPendingEvents() override;
    /// Handles the window's events until the result is ready, waking as soon as it is.
    void WaitForResult(PendingResult& result) override;

    /// Shows every point added so far.
    void FlushPoints();

    /// The shortest time between two updates of the curves on screen.
    void SetFrameInterval(std::chrono::milliseconds interval);

    /// The chart drawn afresh, with every point added so far, on a white picture of the
    /// widget's size: what lies over the chart on screen does not matter.
    QImage RenderPicture();

    /// Where the point `value` of a series lies in the chart's scene.
    QPointF PointPosition(int series, QPointF value) const;

    /// The colour a point was added with, which its incoming line segment is drawn in.
    QColor PointColor(int series, qsizetype index) const;

    /// Whether the axes follow the data; a zoom or a scroll holds them until it is undone.
    bool IsAutoScaled() const { return auto_scaled_; }

    QLineSeries* Series(int series) const;

    QCategoryAxis* BottomAxis() const { return bottom_axis_; }

    QCategoryAxis* LeftAxis() const { return left_axis_; }

    QCategoryAxis* RightAxis() const { return right_axis_; }

signals:
    /// The right mouse button went up over the chart without having dragged it. `position` is
    /// in the chart's own coordinates.
    void ContextPopup(const QPoint& position);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class SegmentLayer;

    /// One series: what the sweep added, and what is on screen.
    struct Curve {
        QLineSeries* series = nullptr;
        QCategoryAxis* value_axis = nullptr;  // the bottom axis carries x
        QList<QPointF> points;
        QList<QColor> colors;
        bool changed = false;
        QList<QColor> shown_colors;  // parallel to series->points()
    };

    /// A range of values along one axis.
    struct Range {
        double min = 0.0;
        double max = 1.0;
    };

    QCategoryAxis* CreateAxis(const char* title);
    Curve& CurveAt(int series);
    const Curve& CurveAt(int series) const;
    void ScheduleFlush();
    /// Fits the axes to the points on screen.
    void FitAxes();
    void SetAxisRange(QCategoryAxis* axis, Range range);
    void SetAxisRanges(Range x, Range left, Range right);
    /// Puts labels and grid lines at round values of the axis's current range.
    void PlaceLabels(QCategoryAxis* axis);
    void PlaceAllLabels();
    void UpdateMargins();
    QPointF Position(const Curve& curve, QPointF value) const;
    QPointF ChartPosition(const QPoint& view_position) const;
    void ZoomTo(const QRectF& chart_rect);
    /// Whether the chart has been laid out: zooms and scrolls are measured on its plot area.
    bool HasPlotArea() const;
    void ScrollBy(QPointF chart_delta);
    void RestoreAutoScale();

    std::array<Curve, kChartSeriesCount> curves_;
    QCategoryAxis* bottom_axis_ = nullptr;
    QCategoryAxis* left_axis_ = nullptr;
    QCategoryAxis* right_axis_ = nullptr;
    SegmentLayer* segments_ = nullptr;
    bool auto_scaled_ = true;

    std::chrono::milliseconds frame_interval_;
    QElapsedTimer since_flush_;
    QTimer flush_timer_;

    // Mouse drags.
    Qt::MouseButton drag_button_ = Qt::NoButton;
    QPoint drag_start_;
    QPoint drag_last_;
    bool dragged_ = false;
    QRubberBand* rubber_band_ = nullptr;
};

}  // namespace modal::ui
