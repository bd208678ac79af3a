#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace modal::ui {

/// A point in device pixels: x grows to the right, y downwards.
struct DevicePoint {
    double x = 0.0;
    double y = 0.0;
};

/// The pixels a drawing may touch: columns left..right, rows top..bottom, all inclusive.
struct PixelBox {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
};

/// Pixels top..bottom (inclusive) of one column, in one colour.
struct ColumnSpan {
    int column = 0;
    int top = 0;
    int bottom = 0;
    std::uint32_t color = 0;
};

using SpanSink = std::function<void(const ColumnSpan&)>;

/// The one-pixel line from `a` to `b` (a.x <= b.x) drawn by columns: in each pixel column it
/// crosses, the rows from the lowest to the highest y of the piece of the line inside that
/// column. A polyline drawn so covers, in each column, one unbroken run of rows per colour
/// run, which is what lets a column of many points be drawn from a few of them.
void SegmentSpans(DevicePoint a, DevicePoint b, std::uint32_t color, const PixelBox& box,
                  const SpanSink& sink);

/// The smallest and largest y and the colours of the points of a series, kept so that any run
/// of consecutive points can be asked for them in logarithmic time. Points are only appended.
class PointSummary {
public:
    void Clear();
    void Append(double y, std::uint32_t color);

    std::size_t size() const { return leaves_; }

    struct Range {
        double min_y = 0.0;
        double max_y = 0.0;
        bool one_color = true;
        std::uint32_t color = 0;
    };

    /// Over the points first..last - 1; needs first < last <= size().
    Range Over(std::size_t first, std::size_t last) const;

private:
    static Range Join(const Range& a, const Range& b);

    std::size_t leaves_ = 0;
    std::vector<std::vector<Range>> levels_;  // levels_[0] holds the points
};

/// Where the points of a series lie on the device, by index; x must not decrease with it.
struct DeviceMapping {
    std::function<double(std::size_t)> x;
    std::function<double(std::size_t)> y;
    /// Device y of a data y: the summary keeps data values.
    std::function<double(double)> y_of_value;
};

/// Draws the polyline through `count` points, each segment in the colour of its end point,
/// by columns: per pixel column only the first, last, lowest and highest point take part
/// (and every point of a column whose segments change colour). Gives exactly the spans
/// SegmentSpans gives for every segment, painted in order; costs O(columns x log points).
void PolylineColumnSpans(std::size_t count, const DeviceMapping& at, const PointSummary& summary,
                         const std::vector<std::uint32_t>& colors, const PixelBox& box,
                         const SpanSink& sink);

}  // namespace modal::ui
