#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QChartView>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>

#include "chart_curve.h"
#include "chart_look.h"
#include "chart_navigation.h"
#include "engine/settings/design_requirements.h"
#include "frame_pacer.h"
#include "segment_layer.h"

QT_FORWARD_DECLARE_CLASS(QCategoryAxis)
QT_FORWARD_DECLARE_CLASS(QGraphicsRectItem)
QT_FORWARD_DECLARE_CLASS(QLineSeries)

namespace modal::ui {

class AxisLayout;
class ChartLegend;
class SpanShading;
class TitleLayer;

/// A chart of line series against one bottom and two value axes. Draws each line segment in
/// the colour of its end point, fits the axes to the data, and lets the user zoom, scroll, ask
/// for the context menu, pick a point and read about one (see ChartNavigation). Points reach
/// the screen in frames (see FramePacer); the chart never handles the window's events itself.
class LineChart : public QChartView {
    Q_OBJECT

public:
    /// The chart's size when a window opens, and of the pictures the command line writes.
    static constexpr int kInitialWidth = 742;
    static constexpr int kInitialHeight = 337;

    using CurveDrawing = ui::CurveDrawing;

    explicit LineChart(const ChartLook& look, QWidget* parent = nullptr);
    ~LineChart() override;

    int SeriesCount() const { return static_cast<int>(curves_.size()); }

    /// Both throw std::out_of_range for a series the chart does not have. A point added in a
    /// fully transparent colour ends a segment that draws nothing: a gap in its curve.
    void ClearSeries(int series);
    void AddPoint(int series, double x, double y, QRgb color);

    /// Draws series `series` from points kept outside the chart, read back whenever it is
    /// drawn, instead of any added; the next ClearSeries drops them. Throws std::out_of_range
    /// as AddPoint does.
    void SetStreamedSeries(int series, StreamedCurve curve);

    /// Shows every point added so far.
    void FlushPoints();

    /// Shows the points added so far if their frame is due, without waiting for its timer.
    void ShowDueFrame();

    /// Counts time the window spent handling its events toward the cost of the next frame.
    void CountWindowWork(std::chrono::nanoseconds work);

    /// Whether the work whose points the chart shows keeps every core busy (see FramePacer).
    void SetCoresBusy(bool busy);

    /// The shortest time between two updates of the curves on screen.
    void SetFrameInterval(std::chrono::milliseconds interval);

    void SetCurveDrawing(CurveDrawing drawing);

    /// The chart drawn afresh, with every point added so far, on a white picture of the
    /// widget's size: what lies over the chart on screen does not matter.
    QImage RenderPicture();

    /// Where the point `value` of a series lies in the chart's scene.
    QPointF PointPosition(int series, QPointF value) const;

    /// Where the last frame wrote the series' labels, in the order of the labelled series, in
    /// the chart's coordinates (those of its plot area).
    const std::vector<QRectF>& LabelPlaces() const { return segments_->LabelPlaces(); }

    /// The colour a point was added with, which its incoming line segment is drawn in.
    QColor PointColor(int series, qsizetype index) const;

    /// Whether the axes follow the data; a zoom or a scroll holds them until it is undone.
    bool IsAutoScaled() const;

    /// Undoes a zoom or a scroll: the axes follow the data again.
    void RestoreAutoScale();

    QLineSeries* Series(int series) const;

    QCategoryAxis* BottomAxis() const;

    QCategoryAxis* LeftAxis() const;

    QCategoryAxis* RightAxis() const;

    /// The drawn point nearest to `viewport_position`, of the pickable series' points inside
    /// the plot area, when it lies within kPickRadius pixels: a click on a title, a label or
    /// the empty plot picks nothing.
    std::optional<ChartHit> NearestPoint(QPoint viewport_position) const;

    /// What hovering over a point shows; without it the chart shows no tool tips.
    void SetToolTipText(std::function<QString(const ChartHit&)> text);

    /// The tool tip for `viewport_position`: empty where there is none.
    QString ToolTipAt(QPoint viewport_position) const;

    /// Shades the plot area from x = `from` to its right edge, behind the grid and the curves;
    /// none: no shading.
    void SetShadedFrom(std::optional<double> from);

    std::optional<double> ShadedFrom() const { return shaded_from_; }

    /// Shades the spans of the bottom axis where the design requirements fail, in a colour of
    /// their own behind the unstable region's; none: no such shading.
    void SetFailingSpans(std::vector<AlfaSpan> spans);

    const std::vector<AlfaSpan>& FailingSpans() const;

    /// What hovering over the shading shows, given where it starts; a point's tool tip comes
    /// first.
    void SetShadeToolTipText(std::function<QString(double from)> text);

    /// The legend's entries as drawn now: the look's for the series that show points, and the
    /// shading's while it shows.
    const std::vector<LegendEntry>& LegendEntries() const;

    /// Where the legend stands, in the widget's coordinates; empty when it has no entries.
    QRect LegendRect() const;

    /// Lets the bottom axis, while it follows the points, reach on to `reach`: a shaded region
    /// that starts past the last point still shows. None: the axis spans the points alone.
    void SetXReach(std::optional<double> reach);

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
    /// Throws std::out_of_range for a series the chart does not have.
    std::size_t SeriesIndex(int series) const;
    ChartCurve& CurveAt(int series);
    const ChartCurve& CurveAt(int series) const;
    /// Fits the shading to the plot area and the bottom axis's range.
    void PlaceShade();
    void UpdateLegend();
    /// The tool tip over the shading at `viewport_position`: empty off it.
    QString ShadeToolTipAt(QPoint viewport_position) const;
    /// A rectangle of the chart's coordinates in the widget's.
    QRect ToWidget(const QRectF& in_chart) const;

    std::vector<ChartCurve> curves_;
    std::unique_ptr<AxisLayout> axes_;
    SegmentLayer* segments_ = nullptr;  // owned by the chart
    TitleLayer* titles_ = nullptr;      // owned by the chart
    ChartLegend* legend_ = nullptr;     // owned by the chart
    std::vector<LegendEntry> look_legend_;
    LegendEntry shade_entry_;
    LegendEntry failing_entry_;
    std::function<QString(double from)> shade_tool_tip_;
    std::unique_ptr<ChartNavigation> navigation_;
    QGraphicsRectItem* shade_ = nullptr;  // owned by the chart
    std::optional<double> shaded_from_;
    SpanShading* failing_ = nullptr;  // owned by the chart
    FramePacer pacer_;
};

}  // namespace modal::ui
