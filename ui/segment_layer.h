#pragma once

#include <vector>

#include <QGraphicsItem>
#include <QRectF>

#include "chart_curve.h"

QT_FORWARD_DECLARE_CLASS(QChart)

namespace modal::ui {

class PlotMapping;
struct PointsView;

/// How a chart draws its curves. Normally segment by segment while few points share a pixel
/// column, and by columns (a few points per column, whatever their number) beyond that; tests
/// fix one way to compare it with another.
enum class CurveDrawing {
    kAuto,
    kEverySegment,  ///< every segment as a line, none left out
    kColumns,       ///< by columns, the way dense curves are drawn
    kSegmentSpans,  ///< every segment by columns, one at a time: what kColumns must equal
};

/// Draws the curves: each line segment in the colour of its end point, transparency included,
/// one pixel wide, clipped to the plot area (Qt Charts draws a series in one pen only). Frames
/// the plot area too, over the grid lines that fall on its edges, and writes the curves' labels
/// over all of them. A curve drawn later lies over those drawn before it.
///
/// While few points share a pixel column, every segment is drawn as a line. Qt draws a
/// one-pixel line a half pixel beyond each end, so which pixels a column of many short segments
/// covers depends on every one of them, and no handful of points can stand for them. Beyond
/// some points per column on average, segments are therefore drawn by columns (SegmentSpans):
/// a column then takes its pixels from a few of its points only, so a frame costs the same at
/// ten thousand points and at ten million.
class SegmentLayer : public QGraphicsItem {
public:
    /// Draws `curves` on `chart`, against its bottom axis `x_axis`; both outlive the layer.
    SegmentLayer(QChart& chart, const std::vector<ChartCurve>& curves, const QCategoryAxis& x_axis);

    QRectF boundingRect() const override;

    void PlotAreaChanged() { prepareGeometryChange(); }

    void SetDrawing(CurveDrawing drawing);

    /// Where the last frame wrote the curves' labels, in the order of the labelled curves, in
    /// the chart's coordinates.
    const std::vector<QRectF>& LabelPlaces() const { return label_places_; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void PaintPoints(QPainter& painter, const ChartCurve& curve, const PointsView& view,
                     const PlotMapping& map, const QRectF& clip) const;
    /// Reads the curve's points back as it draws them, keeping only what the frame needs.
    void PaintStreamedCurve(QPainter& painter, const ChartCurve& curve, const PlotMapping& map,
                            const QRectF& clip) const;
    /// Writes the curves' labels where no curve passes (see PlaceLineLabels).
    void PaintLabels(QPainter& painter) const;

    QChart& chart_;
    const std::vector<ChartCurve>& curves_;
    const QCategoryAxis& x_axis_;
    CurveDrawing drawing_ = CurveDrawing::kAuto;
    mutable std::vector<QRectF> label_places_;  // what painting found
};

}  // namespace modal::ui
