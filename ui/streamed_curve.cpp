/*
 * Streams a curve from its reader in chunks and reduces it, in one pass, to the few points one
 * frame needs. DigestCurve fills two extracts side by side: a window of consecutive points for
 * drawing segments, given up once the curve proves dense, and the extremes of each pixel column
 * for drawing by columns. Both rely on x never falling, so the pass stops at the first point that
 * breaks this or is not finite. ReadAllPoints makes no such demand: it sorts the points by x as
 * they arrive and holds them all in memory.
 */
#include "streamed_curve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "plot_mapping.h"

namespace modal::ui {
namespace {

/// Points read at a time: few system calls, little memory.
constexpr std::size_t kChunk = 4096;

/// Hands every point of `curve` in order, with its index, to `visit`, which returns false to
/// stop.
template <class Visit>
void ForEachPoint(const StreamedCurve& curve, Visit visit) {
    std::vector<CurvePoint> buffer(kChunk);
    // A count of 10000 is read as 4096, 4096 and 1808 points. A short read, zero included, ends
    // the pass, so a failing reader cannot keep the loop going.
    for (std::size_t first = 0; first < curve.count;) {
        const std::size_t wanted = std::min(kChunk, curve.count - first);
        const std::size_t got = curve.read(first, std::span(buffer.data(), wanted));
        if (got > wanted) {
            return;  // no reader's count is trusted beyond what it was asked for
        }
        for (std::size_t i = 0; i < got; ++i) {
            if (!visit(first + i, buffer[i])) {
                return;
            }
        }
        if (got < wanted) {
            return;
        }
        first += got;
    }
}

/// The points of the pixel columns as they come, column after column: keeps the first, lowest,
/// highest and last point of each, which is all that drawing a one-colour column reads.
class ColumnKeeper {
public:
    explicit ColumnKeeper(CurvePoints& out) : out_(out) {}

    // Points must come by ascending index with each column's points together, since a change of
    // column writes out the one before. Strict comparisons keep the earliest of equal extremes.
    void Add(int column, std::size_t index, const CurvePoint& point) {
        const Kept kept{index, point};
        if (!open_ || column != column_) {
            Close();
            open_ = true;
            column_ = column;
            first_ = last_ = low_ = high_ = kept;
            inner_seen_ = false;
            return;
        }
        last_ = kept;
        if (point.y < low_.point.y) {
            low_ = kept;
        }
        if (point.y > high_.point.y) {
            high_ = kept;
        }
        // The segments within the column end at every point but its first.
        if (!inner_seen_) {
            inner_seen_ = true;
            inner_color_ = point.color;
        } else if (point.color != inner_color_) {
            one_color_ = false;
        }
    }

    // Writes the open column's points in curve order. One point may fill several roles, so repeats
    // are dropped by index: y values 5, 2, 9, 2, 7 at indexes 10 to 14 leave 10, 11, 12 and 14. A
    // second call does nothing.
    void Close() {
        if (!open_) {
            return;
        }
        open_ = false;
        std::array<Kept, 4> kept = {first_, low_, high_, last_};
        std::sort(kept.begin(), kept.end(),
                  [](const Kept& a, const Kept& b) { return a.index < b.index; });
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (i == 0 || kept[i].index != kept[i - 1].index) {
                out_.Append(kept[i].point);
            }
        }
    }

    bool OneColorColumns() const { return one_color_; }

private:
    struct Kept {
        std::size_t index = 0;
        CurvePoint point;
    };

    CurvePoints& out_;
    bool open_ = false;
    int column_ = 0;
    Kept first_;
    Kept last_;
    Kept low_;
    Kept high_;
    bool inner_seen_ = false;
    QRgb inner_color_ = 0;
    bool one_color_ = true;
};

}  // namespace

// Keeps the three members in step: the colour and summary entry at an index belong to the point at
// that index.
void CurvePoints::Append(const CurvePoint& point) {
    points.append(QPointF(point.x, point.y));
    colors.push_back(point.color);
    summary.Append(point.y, point.color);
}

void CurvePoints::Clear() {
    points.clear();
    colors.clear();
    summary.Clear();
}

qsizetype OrderedIndex(const QList<QPointF>& points, double x) {
    // Points arriving in order skip the search. Among x values 1, 2, 2, 5, a new 2 goes to index
    // 3, after its equals.
    if (points.isEmpty() || x >= points.back().x()) {
        return points.size();
    }
    const auto at = std::upper_bound(points.cbegin(), points.cend(), x,
                                     [](double value, const QPointF& p) { return value < p.x(); });
    return at - points.cbegin();
}

CurvePoints ReadAllPoints(const StreamedCurve& curve) {
    CurvePoints all;
    ForEachPoint(curve, [&](std::size_t, const CurvePoint& point) {
        const qsizetype index = OrderedIndex(all.points, point.x);
        all.points.insert(index, QPointF(point.x, point.y));
        all.colors.insert(all.colors.begin() + index, point.color);
        return true;
    });
    // The summary grows at its end only, so it is built once the insertions have settled the
    // order.
    for (qsizetype i = 0; i < all.points.size(); ++i) {
        all.summary.Append(all.points[i].y(), all.colors[static_cast<std::size_t>(i)]);
    }
    return all;
}

CurveDigest DigestCurve(const StreamedCurve& curve, const PlotMapping& map,
                        const DigestFrame& frame) {
    CurveDigest digest;
    ColumnKeeper columns(digest.columns);
    std::size_t inside = 0;
    bool window_closed = false;
    std::optional<CurvePoint> left_of_box;
    bool right_of_box = false;
    double previous_x = -std::numeric_limits<double>::infinity();
    ForEachPoint(curve, [&](std::size_t index, const CurvePoint& point) {
        // Sorted finite points map to device columns in order, and their extremes do not
        // depend on which of them a summary joins first.
        if (!std::isfinite(point.x) || !std::isfinite(point.y) || point.x < previous_x) {
            digest.plain = false;
            return false;
        }
        previous_x = point.x;
        const double x = map.X(point.x);
        // Each point up to the left edge replaces the one before, leaving just the start of the
        // segment that crosses the edge.
        if (x <= frame.left_edge) {
            digest.window.Clear();
            digest.window.Append(point);
        } else if (x <= frame.right_edge) {
            ++inside;
            if (!digest.dense && static_cast<double>(inside) > frame.dense_limit) {
                digest.dense = true;
                digest.window.Clear();
            }
            if (!digest.dense) {
                digest.window.Append(point);
            }
        } else if (!window_closed) {
            window_closed = true;
            if (!digest.dense) {
                digest.window.Append(point);
            }
        }

        const double device_x = x + frame.dx;
        // Held back until a later point reaches the box, so that only the last point left of it is
        // kept.
        if (device_x < frame.box.left) {
            left_of_box = point;
            return true;
        }
        if (left_of_box) {
            digest.columns.Append(*left_of_box);
            left_of_box.reset();
        }
        // The box's right column is inclusive: with right at 799, 799.6 still falls in it and
        // 800.0 lies beyond. Rounding down puts -0.5 in column -1, where a bare cast would give 0.
        if (device_x < frame.box.right + 1.0) {
            columns.Add(static_cast<int>(std::floor(device_x)), index, point);
        } else if (!right_of_box) {
            right_of_box = true;
            // The last column must be written before the point beyond it, or the extract would be
            // out of order.
            columns.Close();
            digest.columns.Append(point);
        }
        return true;
    });
    // Still set only when no point reached the box, so no column is open and the order holds.
    if (left_of_box) {
        digest.columns.Append(*left_of_box);
    }
    columns.Close();
    digest.columns_stand_for_all = columns.OneColorColumns();
    return digest;
}

}  // namespace modal::ui
