#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include "column_spans.h"
#include "streamed_curve.h"

QT_FORWARD_DECLARE_CLASS(QCategoryAxis)
QT_FORWARD_DECLARE_CLASS(QLineSeries)

namespace modal::ui {

/// A range of values along one axis.
struct AxisRange {
    double min = 0.0;
    double max = 1.0;
};

/// The finite values seen.
struct ValueBounds {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();

    void Add(double value);
    /// The data's own range; one value gets a little room, no data the unit range.
    AxisRange ToRange() const;
};

/// One series of a chart: what was added, and what is on screen. Points reach the screen in
/// frames; between frames only the new ones are handed over.
struct ChartCurve {
    QLineSeries* series = nullptr;
    QCategoryAxis* value_axis = nullptr;  // the bottom axis carries x
    Qt::PenStyle pen_style = Qt::SolidLine;
    QString label;  // see ChartSeriesLook
    Qt::Alignment label_place;
    bool pickable = true;

    QList<QPointF> points;
    QList<QRgb> colors;
    qsizetype shown = 0;  // points[0, shown) are on screen, unless redo is set
    bool redo = false;    // cleared, or a point went in before the end
    // Parallel to series->points(): what is on screen.
    std::vector<std::uint32_t> shown_colors;
    PointSummary summary;
    ValueBounds x_bounds;
    ValueBounds y_bounds;
    /// Points drawn from outside the chart instead of the ones above; none while points are
    /// added one by one.
    std::shared_ptr<const StreamedCurve> streamed;
    bool stream_changed = false;  // the next frame fits the axes to a stream set or dropped

    void Clear();
    /// Keeps the x values in ascending order: a point goes after the last one whose x does
    /// not exceed its own. Throws std::logic_error on a streamed curve.
    void Add(QPointF point, QRgb color);
    /// Draws `curve` instead of any points added; the next Clear drops it.
    void SetStreamed(StreamedCurve curve);
    /// Hands the points added since the last frame to the series and to the drawing. Returns
    /// whether anything changed on screen.
    bool ShowNewPoints();
};

}  // namespace modal::ui
