// Drawing a polyline by pixel columns from a few points per column gives exactly the pixels of
// drawing every segment by columns, in order, whatever the points, colours and view.
#include "ui/column_spans.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <QTest>

using modal::ui::ColumnSpan;
using modal::ui::DeviceMapping;
using modal::ui::DevicePoint;
using modal::ui::PixelBox;
using modal::ui::PointSummary;

namespace {

// Colours here are 0xAARRGGBB with full alpha, so none of them is 0, the value Canvas keeps for an
// unpainted pixel.
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kGreen = 0xFF008000;
constexpr std::uint32_t kRed = 0xFFFF0000;

// Three arrays of equal length, one entry per point. The colour at i belongs to the segment that
// ends at point i, so the first point's colour draws nothing.
struct Data {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<std::uint32_t> colors;
};

/// Device x = x_scale * x + x_offset, device y = y_offset - y_scale * y: the chart's mapping,
/// zoomed and scrolled at will.
struct View {
    double x_scale;
    double x_offset;
    double y_scale;
    double y_offset;
    // Both ends of the box belong to it: columns 40 to 139 are 100 columns.
    PixelBox box;
};

/// A picture as painted spans leave it: 0 where nothing was painted.
class Canvas {
public:
    // The members are initialised in the order of their declaration, so width_ must stay declared
    // before pixels_, whose size uses it.
    explicit Canvas(const PixelBox& box)
        : box_(box),
          width_(box.right - box.left + 1),
          pixels_(static_cast<std::size_t>(width_ * (box.bottom - box.top + 1)), 0u) {}

    // A later span overwrites an earlier one, so the final picture also depends on the order of
    // the spans. A failed check returns from this function before a pixel outside the box is
    // touched, and marks the test as failed.
    void Paint(const ColumnSpan& span) {
        QVERIFY(span.column >= box_.left && span.column <= box_.right);
        QVERIFY(span.top >= box_.top && span.bottom <= box_.bottom && span.top <= span.bottom);
        for (int row = span.top; row <= span.bottom; ++row) {
            pixels_[Index(span.column, row)] = span.color;
        }
    }

    std::size_t Painted() const {
        return static_cast<std::size_t>(
            std::count_if(pixels_.begin(), pixels_.end(), [](std::uint32_t p) { return p != 0; }));
    }

    /// The first pixel where two pictures differ, as text; empty when they are equal.
    QString FirstDifference(const Canvas& other) const {
        // Both canvases must have the same box, since one index is used for both.
        for (int row = box_.top; row <= box_.bottom; ++row) {
            for (int column = box_.left; column <= box_.right; ++column) {
                const std::size_t i = Index(column, row);
                if (pixels_[i] != other.pixels_[i]) {
                    return QString("at %1,%2: %3 against %4")
                        .arg(column)
                        .arg(row)
                        .arg(pixels_[i], 0, 16)
                        .arg(other.pixels_[i], 0, 16);
                }
            }
        }
        return {};
    }

private:
    // Row by row from the box's top left: with the box at 40, 30 and 100 columns, column 42 of row
    // 31 is at 102.
    std::size_t Index(int column, int row) const {
        return static_cast<std::size_t>((row - box_.top) * width_ + (column - box_.left));
    }

    PixelBox box_;
    int width_;
    std::vector<std::uint32_t> pixels_;
};

// x is the point's index and y the running sum of random moves of at most `step` either way. The
// fixed seed repeats the same data in every run, so a failing row can be run again.
Data RandomWalk(std::size_t count, double step, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> move(-step, step);
    Data data;
    double y = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        y += move(random);
        data.x.push_back(static_cast<double>(i));
        data.y.push_back(y);
        data.colors.push_back(kBlue);
    }
    return data;
}

/// Flat with a few points far off: spikes one point wide, up and down.
Data Spikes(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    Data data = RandomWalk(count, 0.01, seed);
    // Starts at point 0 and moves on by 1 to 97 points, so neighbouring spikes can occur. The
    // walk's moves of at most 0.01 are tiny beside the 1e4 of a spike.
    for (std::size_t i = 0; i < count; i += 1 + random() % 97) {
        data.y[i] = (random() % 2 == 0 ? 1 : -1) * 1e4;
    }
    return data;
}

/// Colours changing in runs, and now and then at every point.
Data Recolored(Data data, std::uint32_t seed) {
    std::mt19937 random(seed);
    const std::uint32_t palette[] = {kBlue, kGreen, kRed};
    std::uint32_t color = kBlue;
    for (std::size_t i = 0; i < data.colors.size(); ++i) {
        // A new colour is drawn about once in 50 points, and at every point in the middle 400 of
        // each 1200, such as 400 to 799. The draw may repeat the colour before it.
        if (random() % 50 == 0 || (i / 400) % 3 == 1) {
            color = palette[random() % 3];
        }
        data.colors[i] = color;
    }
    return data;
}

/// Several points at each x, and x values on pixel boundaries.
Data Stacked(std::size_t count, std::uint32_t seed) {
    Data data = RandomWalk(count, 3.0, seed);
    for (std::size_t i = 0; i < count; ++i) {
        // Integer division puts points 0 to 6 at x 0, points 7 to 13 at x 1 and so on, which makes
        // vertical segments.
        data.x[i] = static_cast<double>(i / 7);
    }
    return data;
}

/// The view that fits the data into the box, zoomed by `zoom` about `centre` (fractions of
/// the data's range) and shifted by `shift` pixels.
View Fitted(const Data& data, const PixelBox& box, double zoom, QPointF centre, QPointF shift) {
    // The data must not be empty and its first and last x must differ, since only the y range is
    // guarded against a division by zero.
    const auto [y_min, y_max] = std::minmax_element(data.y.begin(), data.y.end());
    const double x_span = data.x.back() - data.x.front();
    const double y_span = std::max(*y_max - *y_min, 1e-9);
    const double width = box.right - box.left;
    const double height = box.bottom - box.top;
    View view{};
    view.x_scale = width / x_span * zoom;
    view.y_scale = height / y_span * zoom;
    const double x_centre = data.x.front() + centre.x() * x_span;
    const double y_centre = *y_min + centre.y() * y_span;
    // Puts the chosen centre in the middle of the box before the shift. For x from 0 to 1, columns
    // 40 to 139, zoom 1 and centre 0.5, the scale is 99 and the offset 40, so the ends land on 40
    // and 139.
    view.x_offset = box.left + width / 2 - view.x_scale * x_centre + shift.x();
    // The scaled centre is added here because device y grows downwards; a positive shift moves the
    // curve down.
    view.y_offset = box.top + height / 2 + view.y_scale * y_centre + shift.y();
    view.box = box;
    return view;
}

/// The point of the curve at the fraction `across` of its x range, as fractions of the data's
/// ranges: a zoom about it keeps the curve in view.
QPointF OnCurve(const Data& data, double across) {
    const auto [y_min, y_max] = std::minmax_element(data.y.begin(), data.y.end());
    // Picks the point by index, which matches the fraction of the x range only while x is evenly
    // spaced, as in the walks and spikes. For 8000 points, 0.3 gives point 2399.
    const auto i = static_cast<std::size_t>(across * static_cast<double>(data.y.size() - 1));
    return {across, (data.y[i] - *y_min) / std::max(*y_max - *y_min, 1e-9)};
}

}  // namespace

// Lets test rows carry these types and QFETCH read them back.
Q_DECLARE_METATYPE(Data)
Q_DECLARE_METATYPE(View)

class ColumnSpansTest : public QObject {
    Q_OBJECT

private slots:

    void columnsMatchEverySegment_data() {
        QTest::addColumn<Data>("data");
        QTest::addColumn<View>("view");
        const PixelBox box{40, 30, 139, 109};  // 100 x 80 pixels, not at the origin
        const QPointF middle(0.5, 0.5);
        const QPointF still(0, 0);
        // The seed ends each row's name, so the same case has four rows with distinct names and
        // data.
        for (std::uint32_t seed = 1; seed <= 4; ++seed) {
            const QByteArray s = QByteArray::number(seed);
            const Data walk = RandomWalk(5000, 1.0, seed);
            QTest::newRow("random walk, 50 points a column " + s)
                << walk << Fitted(walk, box, 1.0, middle, still);
            const Data sparse = RandomWalk(60, 5.0, seed);
            QTest::newRow("fewer points than columns " + s)
                << sparse << Fitted(sparse, box, 1.0, middle, still);
            const Data spikes = Spikes(8000, seed);
            QTest::newRow("steep spikes " + s) << spikes << Fitted(spikes, box, 1.0, middle, still);
            QTest::newRow("spikes beyond the top and bottom " + s)
                << spikes << Fitted(spikes, box, 30.0, OnCurve(spikes, 0.3), still);
            QTest::newRow("zoomed into the middle " + s)
                << walk << Fitted(walk, box, 7.3, OnCurve(walk, 0.41), still);
            QTest::newRow("scrolled half out " + s)
                << walk << Fitted(walk, box, 1.0, middle, QPointF(-63.25, 27.5));
            // Moves the curve's left end from column 40 to 110, leaving 30 columns of the box for
            // it to show in.
            QTest::newRow("scrolled mostly out to the right " + s)
                << walk << Fitted(walk, box, 1.0, middle, QPointF(70.0, 0.0));
            const Data colours = Recolored(walk, seed);
            QTest::newRow("colour changes " + s)
                << colours << Fitted(colours, box, 1.0, middle, still);
            QTest::newRow("colour changes, zoomed " + s)
                << colours << Fitted(colours, box, 4.0, OnCurve(colours, 0.2), QPointF(0.5, -3.0));
            const Data stacked = Stacked(3000, seed);
            QTest::newRow("points sharing an x, on pixel edges " + s)
                << stacked << Fitted(stacked, box, 1.0, middle, still);
            const Data stacked_colours = Recolored(stacked, seed);
            QTest::newRow("points sharing an x, in colours " + s)
                << stacked_colours << Fitted(stacked_colours, box, 2.0, middle, still);
        }
        // The smallest curve there is: one segment from corner to corner, drawn in the second
        // point's green.
        Data two;
        two.x = {0.0, 1.0};
        two.y = {0.0, 1.0};
        two.colors = {kBlue, kGreen};
        QTest::newRow("one segment") << two << Fitted(two, box, 1.0, middle, still);
    }

    // Paints one canvas segment by segment as the reference and another from the summary, with the
    // same mapping, colours and box, then compares them pixel by pixel.
    void columnsMatchEverySegment() {
        QFETCH(Data, data);
        QFETCH(View, view);
        // These lambdas refer to the fetched data and view, so the mapping built from them is good
        // only inside this function. It takes y by point index and also for a plain value, such as
        // an extreme of the summary.
        const auto x = [&](std::size_t i) { return view.x_offset + view.x_scale * data.x[i]; };
        const auto y_of = [&](double value) { return view.y_offset - view.y_scale * value; };
        const DeviceMapping at{x, [&](std::size_t i) { return y_of(data.y[i]); }, y_of};

        Canvas every(view.box);
        // Segments are painted in point order, so where they overlap the later one's colour stays.
        for (std::size_t i = 1; i < data.x.size(); ++i) {
            modal::ui::SegmentSpans({x(i - 1), at.y(i - 1)}, {x(i), at.y(i)}, data.colors[i],
                                    view.box, [&](const ColumnSpan& span) { every.Paint(span); });
        }
        PointSummary summary;
        // Points are appended in index order, so that a run of the summary covers the same points
        // as that run of the data.
        for (std::size_t i = 0; i < data.y.size(); ++i) {
            summary.Append(data.y[i], data.colors[i]);
        }
        Canvas columns(view.box);
        modal::ui::PolylineColumnSpans(data.x.size(), at, summary, data.colors, view.box,
                                       [&](const ColumnSpan& span) { columns.Paint(span); });
        // Two blank canvases would also be equal, so the reference must have painted something.
        QVERIFY(every.Painted() > 0);
        QCOMPARE(columns.FirstDifference(every), QString());
    }

    void summaryOfAnyRun() {
        // Every run of every length, against a plain pass over it.
        const Data data = Recolored(Spikes(300, 7), 7);
        PointSummary summary;
        // The summary is asked after every append, which tests it at every size from 1 to 300 and
        // not only when complete. That makes 45'150 runs, each ending at the newest point.
        for (std::size_t n = 0; n < data.y.size(); ++n) {
            summary.Append(data.y[n], data.colors[n]);
            for (std::size_t first = 0; first <= n; ++first) {
                const PointSummary::Range range = summary.Over(first, n + 1);
                const auto [lo, hi] =
                    std::minmax_element(data.y.begin() + static_cast<std::ptrdiff_t>(first),
                                        data.y.begin() + static_cast<std::ptrdiff_t>(n + 1));
                const bool one_color =
                    std::all_of(data.colors.begin() + static_cast<std::ptrdiff_t>(first),
                                data.colors.begin() + static_cast<std::ptrdiff_t>(n + 1),
                                [&](std::uint32_t c) { return c == data.colors[first]; });
                // QCOMPARE allows doubles a tiny relative difference, so the extremes are compared
                // closely but not bit by bit.
                QCOMPARE(range.min_y, *lo);
                QCOMPARE(range.max_y, *hi);
                QCOMPARE(range.one_color, one_color);
                // The colour is that of the run's first point, even when the run has more than
                // one.
                QCOMPARE(range.color, data.colors[first]);
            }
        }
    }
};

// No application object is needed, since the tests work on plain numbers and arrays of pixels.
QTEST_APPLESS_MAIN(ColumnSpansTest)
#include "column_spans_test.moc"
