#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <QColor>
#include <QList>
#include <QPointF>

#include "column_spans.h"

namespace modal::ui {

class PlotMapping;

/// One point of a curve with the colour of the segment that ends at it.
struct CurvePoint {
    double x = 0.0;
    double y = 0.0;
    QRgb color = 0;
};

/// Reads the points of a curve from index `first` on into `buffer`; returns how many it read,
/// fewer than asked only at the curve's end or when reading failed (the reader keeps why).
using CurveReader = std::function<std::size_t(std::size_t first, std::span<CurvePoint> buffer)>;

/// A curve whose points stay outside the chart, in a file, and are read back as it is drawn:
/// what the axes need is known beforehand.
struct StreamedCurve {
    std::size_t count = 0;
    CurvePoint first;  ///< meaningful when count > 0
    CurvePoint last;
    double x_min = 0.0;  ///< of the finite values, as ValueBounds keeps them
    double x_max = 0.0;
    double y_min = 0.0;
    double y_max = 0.0;
    CurveReader read;
};

/// Points as painting reads them: their colours, and the summary that draws them by columns.
struct CurvePoints {
    QList<QPointF> points;
    std::vector<std::uint32_t> colors;
    PointSummary summary;

    void Append(const CurvePoint& point);
    void Clear();
};

/// Where a point at `x` goes among `points` so that x keeps ascending: after the last one whose
/// x does not exceed its own.
qsizetype OrderedIndex(const QList<QPointF>& points, double x);

/// Every point of a streamed curve in memory, in the order a chart keeps added points: for
/// drawings the digest does not cover.
CurvePoints ReadAllPoints(const StreamedCurve& curve);

/// What one pass over a streamed curve keeps of it for one frame (see DigestCurve).
struct CurveDigest {
    /// x finite and never falling, y finite: what the rest relies on.
    bool plain = true;
    /// Whether more than the dense limit of points lie between the edges.
    bool dense = false;
    /// The points from the last one at or left of the left edge to the first one beyond the
    /// right edge: the segments drawn when the curve is not dense.
    CurvePoints window;
    /// The points per pixel column that drawing by columns reads: the last one left of the box,
    /// the first, lowest, highest and last one of each column, and the first one right of the
    /// box. Drawn by columns, they give the very spans all the points give.
    CurvePoints columns;
    /// False when the segments within some column change colour: every point of that column
    /// would be drawn, and `columns` does not stand for them.
    bool columns_stand_for_all = true;
};

/// Where a frame draws a curve: the edges between which its points count towards the density
/// (in the chart's x), the limit above which it is dense, the pixel box and the device's x offset.
struct DigestFrame {
    double left_edge = 0.0;
    double right_edge = 0.0;
    double dense_limit = 0.0;
    PixelBox box;
    double dx = 0.0;
};

/// Reads `curve` once and keeps what the frame draws of it: few points whatever their number.
CurveDigest DigestCurve(const StreamedCurve& curve, const PlotMapping& map,
                        const DigestFrame& frame);

}  // namespace modal::ui
