#pragma once

#include <functional>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace modal::ui {

/// Where the curves of a plot pass, column by column of pixels: a label placed where none
/// passes hides nothing and is crossed by nothing.
class CurveCover {
public:
    /// Over the columns of `plot`.
    explicit CurveCover(const QRectF& plot);

    /// Starts the next curve: a polyline of the points handed to AddPoint, in pixels.
    void StartCurve();
    void AddPoint(QPointF point);

    /// Whether some curve's line passes through `rect` (in pixels), a line being a pixel wide.
    bool Crosses(const QRectF& rect) const;

private:
    struct Span {
        double top;
        double bottom;
    };

    void AddSegment(QPointF from, QPointF to);

    QRectF plot_;
    int columns_;
    /// Per curve, per column, the rows its line covers; empty where it does not pass.
    std::vector<std::vector<Span>> curves_;
    bool has_previous_ = false;
    QPointF previous_;
};

/// A label written beside a horizontal line of a plot, at one of its ends.
struct LineLabel {
    QSizeF size;
    double line_y = 0.0;   ///< the line's row, in pixels
    bool at_left = false;  ///< at the line's first end, else its last
    bool below = false;    ///< under the line, else above it
};

/// The places of `labels`, in their order, each clear of the curves (`crosses` says whether a
/// curve passes through a rectangle) and of the labels placed before it. A label keeps its own
/// end and side where they are free; else it moves along its line toward the other end, on
/// either side; where the line is crowded all along, it goes to the margin above `plot`, at its
/// right, the later ones to the left of the earlier.
std::vector<QRectF> PlaceLineLabels(const QRectF& plot, const std::vector<LineLabel>& labels,
                                    const std::function<bool(const QRectF&)>& crosses);

/// How far a label keeps from the plot's frame, and from its line.
inline constexpr double kLabelInset = 4.0;
inline constexpr double kLabelGap = 3.0;

}  // namespace modal::ui
