/*
 * Buffers a curve's points in x order and passes them to the Qt series frame by frame. Add and
 * Clear leave the series alone; ShowNewPoints later appends the tail past `shown`, or replaces
 * everything when `redo` is set, keeping colours, summary and bounds in step. A streamed curve
 * bypasses this path: it brings its own bounds and the series stays empty.
 */
#include "chart_curve.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <QLineSeries>

namespace modal::ui {

void ValueBounds::Add(double value) {
    if (std::isfinite(value)) {
        min = std::min(min, value);
        max = std::max(max, value);
    }
}

AxisRange ValueBounds::ToRange() const {
    // Negated so that untouched bounds, +infinity over -infinity, give the default range 0 to 1.
    if (!(min <= max)) {
        return {};
    }
    if (min == max) {
        // One percent to either side, at least 0.01: 200 gives 198 to 202, 0 gives -0.01 to 0.01.
        const double room = std::max(std::abs(min) * 0.01, 0.01);
        return {min - room, max + room};
    }
    return {min, max};
}

void ChartCurve::Clear() {
    points.clear();
    colors.clear();
    redo = true;
    // The bounds are reset here because ShowNewPoints returns early, before its own reset, when
    // the series is already empty.
    if (streamed) {
        streamed.reset();
        x_bounds = {};
        y_bounds = {};
        stream_changed = true;
    }
}

void ChartCurve::SetStreamed(StreamedCurve curve) {
    points.clear();
    colors.clear();
    series->clear();
    shown_colors.clear();
    summary.Clear();
    shown = 0;
    redo = false;
    x_bounds = {curve.x_min, curve.x_max};
    y_bounds = {curve.y_min, curve.y_max};
    streamed = std::make_shared<const StreamedCurve>(std::move(curve));
    stream_changed = true;
}

void ChartCurve::Add(QPointF point, QRgb color) {
    if (streamed) {
        throw std::logic_error("a streamed chart series takes no single points");
    }
    const qsizetype index = OrderedIndex(points, point.x());
    if (index == points.size()) {
        points.append(point);
        colors.append(color);
        return;
    }
    points.insert(index, point);
    colors.insert(index, color);
    // With five points shown, an insert at 3 shifts points on screen and forces a replace; at 5 or
    // later the append still covers it.
    if (index < shown) {
        redo = true;
    }
}

bool ChartCurve::ShowNewPoints() {
    // Read and reset before any return, so a stream change is reported for one frame only.
    const bool stream_set_or_dropped = std::exchange(stream_changed, false);
    if (streamed) {
        return stream_set_or_dropped;
    }
    const qsizetype count = points.size();
    if (redo || shown == 0) {
        if (shown == 0 && count == 0 && series->count() == 0) {
            redo = false;
            return stream_set_or_dropped;
        }
        // One replace costs one pass over the points; appending them one by one would cost
        // a pass each.
        series->replace(points);
        shown_colors.assign(colors.cbegin(), colors.cend());
        summary.Clear();
        x_bounds = {};
        y_bounds = {};
        // Makes the loop below rebuild summary and bounds from the first point.
        shown = 0;
        redo = false;
    } else if (shown == count) {
        return false;
    } else {
        series->append(points.mid(shown));
        shown_colors.insert(shown_colors.end(), colors.cbegin() + shown, colors.cend());
    }
    // Only the new points: a frame's cost does not grow with the points already shown.
    for (qsizetype i = shown; i < count; ++i) {
        const QPointF& point = points[i];
        summary.Append(point.y(), colors[i]);
        x_bounds.Add(point.x());
        y_bounds.Add(point.y());
    }
    shown = count;
    return true;
}

}  // namespace modal::ui
