/*
 * Draws short hand-made point lists into one series of PicturePoints, then checks the summary kept
 * for the axes and the points read back. Each case first draws a stray point and clears it, so
 * anything that survives the clear would show in the count, the extremes or the read-back. Reading
 * in chunks of 1, 2 and 64 covers reads that end full, part full and empty.
 */
#include "cli/picture_points.h"

#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace modal::cli {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Pages through the series from the offset reached so far until a read gives less than a full
// chunk. Three points in chunks of 2 arrive as 2 and 1; in chunks of 1 a fourth read returning 0
// ends the loop.
std::vector<ModalPicturePoint> ReadBack(PicturePoints& points, int series, std::size_t chunk) {
    std::vector<ModalPicturePoint> all;
    std::vector<ModalPicturePoint> buffer(chunk);
    for (std::size_t got = chunk; got == chunk;) {
        got = points.Read(series, all.size(), buffer);
        EXPECT_NE(got, SIZE_MAX);
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<long>(got));
    }
    return all;
}

TEST(PicturePointsTest, GivesBackWhatWasDrawnWithTheSummaryTheAxesNeed) {
    struct Case {
        const char* name;
        std::vector<ModalPicturePoint> points;
        double x_min, x_max, y_min, y_max;  // of the finite values
    };

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With no finite value the bounds stay inverted, +inf for the minimum and -inf for the
    // maximum. In the last case y has one finite value, so both its bounds are 2.
    const Case cases[] = {
        {"none", {}, kInf, -kInf, kInf, -kInf},
        {"one", {{2.5, -1.0, 0xFF0000}}, 2.5, 2.5, -1.0, -1.0},
        {"rising, then a step back", {{1, 3, 1}, {2, -4, 2}, {1.5, 9, 3}}, 1, 2, -4, 9},
        {"values the axes leave out", {{1, kInf, 1}, {nan, 2, 1}, {3, nan, 1}}, 1, 3, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PicturePoints points;
        ASSERT_EQ(points.error(), "");
        // Points drawn before a clear are gone.
        points.AddPoint(kPeakSeries, 100.0, 100.0, 7);
        points.ClearSeries(kPeakSeries);
        for (const ModalPicturePoint& point : c.points) {
            points.AddPoint(kPeakSeries, point.x, point.y, point.color);
        }
        const ModalPictureSeriesSummary& summary = points.Summary(kPeakSeries);
        EXPECT_EQ(summary.count, c.points.size());
        EXPECT_EQ(summary.x_min, c.x_min);
        EXPECT_EQ(summary.x_max, c.x_max);
        EXPECT_EQ(summary.y_min, c.y_min);
        EXPECT_EQ(summary.y_max, c.y_max);
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{64}}) {
            const std::vector<ModalPicturePoint> back = ReadBack(points, kPeakSeries, chunk);
            ASSERT_EQ(back.size(), c.points.size());
            for (std::size_t i = 0; i < back.size(); ++i) {
                // Compared byte by byte, because a NaN never equals itself under ==.
                EXPECT_EQ(std::memcmp(&back[i].x, &c.points[i].x, sizeof(double)), 0) << i;
                EXPECT_EQ(std::memcmp(&back[i].y, &c.points[i].y, sizeof(double)), 0) << i;
                EXPECT_EQ(back[i].color, c.points[i].color) << i;
            }
        }
        if (!c.points.empty()) {
            EXPECT_EQ(summary.first.x, c.points.front().x);
            EXPECT_EQ(summary.last.color, c.points.back().color);
        }
        EXPECT_EQ(points.Summary(kErrorSeries).count, 0u);
    }
}

}  // namespace
}  // namespace modal::cli
