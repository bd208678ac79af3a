#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include <QChartView>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>
#include <QTimer>

#include "column_spans.h"
#include "engine/sweep/chart_series.h"
#include "engine/sweep/sweep_view.h"

QT_FORWARD_DECLARE_CLASS(QCategoryAxis)
QT_FORWARD_DECLARE_CLASS(QLineSeries)
QT_FORWARD_DECLARE_CLASS(QRubberBand)

namespace modal::ui {

class SegmentLayer;
class TitleLayer;

/// One series of a chart: the value axis it belongs to and how its line is drawn.
struct ChartSeriesLook {
    VclColor color = 0;  ///< the series' own colour, shown only for points that carry none
    bool on_left_axis = true;
    Qt::PenStyle pen_style = Qt::SolidLine;
};

/// What a chart shows around its curves.
struct ChartLook {
    QString title;
    QString bottom_title;
    QString left_title;   ///< reads from bottom to top
    QString right_title;  ///< reads from top to bottom
    std::vector<ChartSeriesLook> series;
    /// Room the value axes leave beyond the data at either end, as a share of the data's
    /// range: lines along a limit then stay clear of the plot area's frame.
    double value_room = 0.0;

    /// The sweep's chart: e(alfa) against the left axis, the control peak and its limit (and
    /// the fourth series, never filled) against the right one.
    static ChartLook Sweep();
};

/// A point drawn on a chart.
struct ChartHit {
    int series = 0;
    qsizetype index = 0;
    QPointF value;
};

/// The chart of a sweep, or of any set of line series against one bottom and two value axes.
/// Draws each line segment in the colour of its end point, fits the axes to the data, and lets
/// the user zoom (left drag right and down), restore the automatic scaling (any other left
/// drag), scroll (right drag), ask for the context menu (right click), pick a point (double
/// click) and read about one (hover).
class SweepChart : public QChartView, public SweepView {
    Q_OBJECT

public:
    /// The chart's size when the window opens, and of the picture the command line writes.
    static constexpr int kInitialWidth = 742;
    static constexpr int kInitialHeight = 337;

    /// The sweep's chart.
    explicit SweepChart(QWidget* parent = nullptr);
    explicit SweepChart(const ChartLook& look, QWidget* parent = nullptr);
    ~SweepChart() override;

    int SeriesCount() const { return static_cast<int>(curves_.size()); }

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

    /// How the curves are drawn. Normally segment by segment while few points share a pixel
    /// column, and by columns (a few points per column, whatever their number) beyond that;
    /// tests fix one way to compare it with another.
    enum class CurveDrawing {
        kAuto,
        kEverySegment,  ///< every segment as a line, none left out
        kColumns,       ///< by columns, the way dense curves are drawn
        kSegmentSpans,  ///< every segment by columns, one at a time: what kColumns must equal
    };
    void SetCurveDrawing(CurveDrawing drawing);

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

    /// The point on screen nearest to `viewport_position`, of those inside the plot area.
    std::optional<ChartHit> NearestPoint(QPoint viewport_position) const;

    /// What hovering over a point shows; without it the chart shows no tool tips.
    void SetToolTipText(std::function<QString(const ChartHit&)> text);

    /// The tool tip for `viewport_position`: empty where there is none.
    QString ToolTipAt(QPoint viewport_position) const;

    /// Where the title of the left or the right axis stands, in the widget's coordinates.
    QRectF VerticalTitleRect(Qt::AlignmentFlag side) const;

signals:
    /// The right mouse button went up over the chart without having dragged it. `position` is
    /// in the chart's own coordinates.
    void ContextPopup(const QPoint& position);

    /// The left button was double-clicked near a drawn point; `value` is that point.
    void PointDoubleClicked(QPointF value);

protected:
    bool viewportEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class SegmentLayer;
    friend class TitleLayer;

    /// A range of values along one axis.
    struct Range {
        double min = 0.0;
        double max = 1.0;
    };

    /// The finite values seen.
    struct Bounds {
        double min = std::numeric_limits<double>::infinity();
        double max = -std::numeric_limits<double>::infinity();

        void Add(double value);
        /// The data's own range; one value gets a little room, no data the unit range.
        Range ToRange() const;
    };

    /// One series: what the sweep added, and what is on screen. Points reach the screen in
    /// frames; between frames only the new ones are handed over.
    struct Curve {
        QLineSeries* series = nullptr;
        QCategoryAxis* value_axis = nullptr;  // the bottom axis carries x
        QList<QPointF> points;
        QList<QRgb> colors;
        qsizetype shown = 0;  // points[0, shown) are on screen, unless redo is set
        bool redo = false;    // cleared, or a point went in before the end
        // Parallel to series->points(): what is on screen.
        std::vector<std::uint32_t> shown_colors;
        PointSummary summary;
        Bounds x_bounds;
        Bounds y_bounds;
        Qt::PenStyle pen_style = Qt::SolidLine;
    };

    QCategoryAxis* CreateAxis(const QString& title);
    /// Throws std::out_of_range for a series the chart does not have.
    std::size_t SeriesIndex(int series) const;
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
    /// Leaves room for the axis titles and for the widest labels of the value axes.
    void UpdateMargins();
    /// The horizontal margin, in pixels, outside the room of an axis title.
    int HorizontalMargin() const;
    /// The room of a value axis's title: its line height and a padding on either side.
    static double TitleRoom();
    QPointF Position(const Curve& curve, QPointF value) const;
    /// Hands the points added since the last frame to the series and the drawing.
    bool ShowNewPoints(Curve& curve);
    QPointF ChartPosition(const QPoint& view_position) const;
    void ZoomTo(const QRectF& chart_rect);
    /// Whether the chart has been laid out: zooms and scrolls are measured on its plot area.
    bool HasPlotArea() const;
    void ScrollBy(QPointF chart_delta);
    void RestoreAutoScale();

    std::vector<Curve> curves_;
    QCategoryAxis* bottom_axis_ = nullptr;
    QCategoryAxis* left_axis_ = nullptr;
    QCategoryAxis* right_axis_ = nullptr;
    SegmentLayer* segments_ = nullptr;
    TitleLayer* titles_ = nullptr;
    std::function<QString(const ChartHit&)> tool_tip_text_;
    bool auto_scaled_ = true;
    double value_room_ = 0.0;

    std::chrono::milliseconds frame_interval_;
    QElapsedTimer since_flush_;
    QTimer flush_timer_;
    QElapsedTimer since_events_;
    std::chrono::nanoseconds window_work_{0};  // handling events and frames since the last
    std::chrono::nanoseconds frame_cost_{0};   // the same up to the last frame
    CurveDrawing curve_drawing_ = CurveDrawing::kAuto;

    // Mouse drags.
    Qt::MouseButton drag_button_ = Qt::NoButton;
    QPoint drag_start_;
    QPoint drag_last_;
    bool dragged_ = false;
    QRubberBand* rubber_band_ = nullptr;
};

}  // namespace modal::ui
