/*
 * Records, for each curve and each pixel column of a plot, the range of rows the line covers, then
 * uses such a test to find free spots for labels beside horizontal lines. Points must follow a
 * StartCurve call; each is joined to the one before and widens the ranges of the columns it
 * crosses. PlaceLineLabels reaches the curves just through its callback and places labels
 * greedily, so earlier labels take precedence.
 */
#include "label_places.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace modal::ui {
namespace {

constexpr double kNowhere = std::numeric_limits<double>::infinity();

}  // namespace

// The extra column holds a point exactly on the right edge: a plot 100 wide gets 101 columns, and
// x = left + 100 falls in column 100.
CurveCover::CurveCover(const QRectF& plot)
    : plot_(plot), columns_(std::max(0, static_cast<int>(std::ceil(plot.width())) + 1)) {}

void CurveCover::StartCurve() {
    // Top at +infinity and bottom at -infinity make an empty span: the first min and max replace
    // both, and until then no rectangle overlaps it.
    curves_.emplace_back(static_cast<std::size_t>(columns_), Span{kNowhere, -kNowhere});
    has_previous_ = false;
}

void CurveCover::AddPoint(QPointF point) {
    if (!std::isfinite(point.x()) || !std::isfinite(point.y())) {
        // A non-finite point breaks the line, so the next finite one starts afresh instead of
        // being joined across the gap.
        has_previous_ = false;
        return;
    }
    // A point with no predecessor becomes a zero-length segment, so a lone point still covers its
    // spot.
    AddSegment(has_previous_ ? previous_ : point, point);
    previous_ = point;
    has_previous_ = true;
}

void CurveCover::AddSegment(QPointF from, QPointF to) {
    if (from.x() > to.x()) {
        std::swap(from, to);
    }
    const double left = std::max(from.x(), plot_.left());
    const double right = std::min(to.x(), plot_.right());
    if (curves_.empty() || left > right) {
        return;
    }
    const double run = to.x() - from.x();
    const auto y_at = [&](double x) {
        return run > 0.0 ? from.y() + (to.y() - from.y()) * (x - from.x()) / run : from.y();
    };
    std::vector<Span>& spans = curves_.back();
    const auto first = static_cast<int>(std::floor(left - plot_.left()));
    const auto last = std::min(columns_ - 1, static_cast<int>(std::floor(right - plot_.left())));
    for (int column = std::max(0, first); column <= last; ++column) {
        // Each column takes just the part of the segment inside it. With the plot's left at 10, a
        // segment from (10, 0) to (12, 20) gives column 0 rows 0 to 10 and column 1 rows 10 to 20.
        const double column_left = std::max(left, plot_.left() + column);
        const double column_right = std::min(right, plot_.left() + column + 1);
        // A vertical segment covers all its rows in its one column.
        const double y0 = run > 0.0 ? y_at(column_left) : from.y();
        const double y1 = run > 0.0 ? y_at(column_right) : to.y();
        Span& span = spans[static_cast<std::size_t>(column)];
        span.top = std::min({span.top, y0, y1});
        span.bottom = std::max({span.bottom, y0, y1});
    }
}

bool CurveCover::Crosses(const QRectF& rect) const {
    // A line a pixel wide reaches half a pixel beyond its middle, and its ends as far.
    const QRectF area = rect.adjusted(-1.0, -1.0, 1.0, 1.0);
    const int first = std::max(0, static_cast<int>(std::floor(area.left() - plot_.left())));
    const int last =
        std::min(columns_ - 1, static_cast<int>(std::floor(area.right() - plot_.left())));
    for (const std::vector<Span>& spans : curves_) {
        for (int column = first; column <= last; ++column) {
            const Span& span = spans[static_cast<std::size_t>(column)];
            if (span.top <= area.bottom() && span.bottom >= area.top()) {
                return true;
            }
        }
    }
    return false;
}

std::vector<QRectF> PlaceLineLabels(const QRectF& plot, const std::vector<LineLabel>& labels,
                                    const std::function<bool(const QRectF&)>& crosses) {
    std::vector<QRectF> places;
    double margin_right = plot.right() - kLabelInset;
    const auto free = [&](const QRectF& rect) {
        if (!plot.contains(rect) || crosses(rect)) {
            return false;
        }
        return std::none_of(places.begin(), places.end(), [&](const QRectF& other) {
            return other.adjusted(-kLabelGap, -kLabelGap, kLabelGap, kLabelGap).intersects(rect);
        });
    };
    for (const LineLabel& label : labels) {
        const double width = label.size.width();
        const double height = label.size.height();
        const auto at = [&](double left, bool below) {
            const double top = below ? label.line_y + kLabelGap : label.line_y - kLabelGap - height;
            return QRectF(left, top, width, height);
        };
        // From the label's own end toward the other, half a label at a time.
        const double start =
            label.at_left ? plot.left() + kLabelInset : plot.right() - kLabelInset - width;
        // Negative for a label that starts at the right. The minimum of one pixel keeps the loop
        // advancing for a label of zero width.
        const double step = (label.at_left ? 1.0 : -1.0) * std::max(1.0, width / 2.0);
        std::optional<QRectF> place;
        for (double left = start; !place && left >= plot.left() + kLabelInset &&
                                  left + width <= plot.right() - kLabelInset;
             left += step) {
            for (const bool below : {label.below, !label.below}) {
                if (free(at(left, below))) {
                    place = at(left, below);
                    break;
                }
            }
        }
        if (!place) {
            // Not tested with free(), which rejects whatever lies outside the plot. With the
            // plot's right at 400, a label 50 wide starts at 346 and the next one ends at 338.
            place = QRectF(margin_right - width, plot.top() - kLabelGap - height, width, height);
            margin_right -= width + 2.0 * kLabelInset;
        }
        places.push_back(*place);
    }
    return places;
}

}  // namespace modal::ui
