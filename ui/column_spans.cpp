#include "column_spans.h"

#include <algorithm>
#include <cmath>

namespace modal::ui {
namespace {

/// The row of a y, held a row outside the box so that no far-off value overflows an int;
/// clamping keeps the order of values, so runs of rows stay the same inside the box.
int RowOf(double y, const PixelBox& box) {
    return static_cast<int>(std::floor(std::clamp(y, box.top - 1.0, box.bottom + 1.0)));
}

void Emit(int column, double y1, double y2, std::uint32_t color, const PixelBox& box,
          const SpanSink& sink) {
    if (std::isnan(y1) || std::isnan(y2) || column < box.left || column > box.right) {
        return;
    }
    const int top = std::max(RowOf(std::min(y1, y2), box), box.top);
    const int bottom = std::min(RowOf(std::max(y1, y2), box), box.bottom);
    if (top <= bottom) {
        sink({column, top, bottom, color});
    }
}

/// The y of the line a-b at `x`; its ends exactly at its ends.
double YAt(DevicePoint a, DevicePoint b, double x) {
    if (x == a.x) {
        return a.y;
    }
    if (x == b.x) {
        return b.y;
    }
    return a.y + (x - a.x) * (b.y - a.y) / (b.x - a.x);
}

/// The column of a device x, held a column outside the box.
int ColumnOf(double x, const PixelBox& box) {
    return static_cast<int>(std::floor(std::clamp(x, box.left - 1.0, box.right + 1.0)));
}

/// The piece of the line a-b inside column `column`, which it must reach.
void PieceSpan(DevicePoint a, DevicePoint b, int column, std::uint32_t color, const PixelBox& box,
               const SpanSink& sink) {
    if (a.x == b.x) {
        Emit(column, a.y, b.y, color, box, sink);
        return;
    }
    const double left = std::max(a.x, static_cast<double>(column));
    const double right = std::min(b.x, column + 1.0);
    Emit(column, YAt(a, b, left), YAt(a, b, right), color, box, sink);
}

}  // namespace

void SegmentSpans(DevicePoint a, DevicePoint b, std::uint32_t color, const PixelBox& box,
                  const SpanSink& sink) {
    if (std::isnan(a.x) || std::isnan(b.x)) {
        return;
    }
    const int first = std::max(ColumnOf(a.x, box), box.left);
    const int last = std::min(ColumnOf(b.x, box), box.right);
    for (int column = first; column <= last; ++column) {
        PieceSpan(a, b, column, color, box, sink);
    }
}

void PointSummary::Clear() {
    leaves_ = 0;
    levels_.clear();
}

PointSummary::Range PointSummary::Join(const Range& a, const Range& b) {
    return {std::min(a.min_y, b.min_y), std::max(a.max_y, b.max_y),
            a.one_color && b.one_color && a.color == b.color, a.color};
}

void PointSummary::Append(double y, std::uint32_t color) {
    Range node{y, y, true, color};
    std::size_t index = leaves_++;
    for (std::size_t level = 0;; ++level) {
        if (levels_.size() == level) {
            levels_.emplace_back();
        }
        std::vector<Range>& nodes = levels_[level];
        if (index < nodes.size()) {
            nodes[index] = node;
        } else {
            nodes.push_back(node);
        }
        if (index == 0 && nodes.size() == 1) {
            break;  // the root
        }
        // A parent joins its two children; a lone left child stands for itself.
        const std::size_t left = index & ~std::size_t{1};
        if (left + 1 < nodes.size()) {
            node = Join(nodes[left], nodes[left + 1]);
        } else {
            node = nodes[left];
        }
        index /= 2;
    }
}

PointSummary::Range PointSummary::Over(std::size_t first, std::size_t last) const {
    // Bottom up: take the odd ends at each level, then go up a level.
    Range result = levels_[0][first];
    std::size_t lo = first + 1;
    std::size_t hi = last;
    for (std::size_t level = 0; lo < hi; ++level) {
        const std::vector<Range>& nodes = levels_[level];
        if ((lo & 1) != 0) {
            result = Join(result, nodes[lo++]);
        }
        if ((hi & 1) != 0) {
            result = Join(result, nodes[--hi]);
        }
        lo /= 2;
        hi /= 2;
    }
    return result;
}

void PolylineColumnSpans(std::size_t count, const DeviceMapping& at, const PointSummary& summary,
                         const std::vector<std::uint32_t>& colors, const PixelBox& box,
                         const SpanSink& sink) {
    if (count < 2) {
        return;
    }
    const auto point = [&](std::size_t i) { return DevicePoint{at.x(i), at.y(i)}; };
    // The first point at or right of a device x: x does not decrease with the index.
    const auto first_from = [&](double x, std::size_t from) {
        std::size_t lo = from;
        std::size_t hi = count;
        while (lo < hi) {
            const std::size_t middle = lo + (hi - lo) / 2;
            if (at.x(middle) < x) {
                lo = middle + 1;
            } else {
                hi = middle;
            }
        }
        return lo;
    };

    std::size_t begin = first_from(box.left, 0);
    for (int column = box.left; column <= box.right; ++column) {
        // Points begin..end - 1 lie in this column.
        const std::size_t end = first_from(column + 1.0, begin);
        // The segment coming in from the left: the whole column when no point lies in it.
        if (begin > 0 && begin < count) {
            PieceSpan(point(begin - 1), point(begin), column, colors[begin], box, sink);
        }
        if (end - begin >= 2) {
            // The segments between the column's own points: one unbroken run of rows per
            // colour, from the lowest point to the highest.
            const PointSummary::Range shape = summary.Over(begin + 1, end);
            if (shape.one_color) {
                const PointSummary::Range rows = summary.Over(begin, end);
                Emit(column, at.y_of_value(rows.min_y), at.y_of_value(rows.max_y), shape.color, box,
                     sink);
            } else {
                for (std::size_t i = begin + 1; i < end; ++i) {
                    Emit(column, at.y(i - 1), at.y(i), colors[i], box, sink);
                }
            }
        }
        // The segment going out to the right.
        if (end > begin && end < count) {
            PieceSpan(point(end - 1), point(end), column, colors[end], box, sink);
        }
        begin = end;
    }
}

}  // namespace modal::ui
