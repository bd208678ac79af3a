// How far a sweep has got and how long it still takes, as the front ends show it.
#include "engine/sweep/sweep_progress.h"

#include <chrono>
#include <limits>

#include <gtest/gtest.h>

namespace modal::testing {
namespace {

using Seconds = std::chrono::duration<double>;

TEST(SweepProgressTest, ShareDoneAndTimeLeft) {
    struct Case {
        const char* name;
        float alfa, alfa1, alfa2;
        double elapsed;
        double done;
        double left;  ///< negative: none
    };

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the first row (2 - 1) / (5 - 1) = 0.25 is done in 2 s, so the other three quarters need 2
    // * 0.75 / 0.25 = 6 s. With nothing done there is no rate to extend, hence no estimate. At 5.5
    // the raw share would be 1.125, so it is held at 1 and leaves 0 s.
    const Case cases[] = {
        {"a quarter in 2 s", 2.0f, 1.0f, 5.0f, 2.0, 0.25, 6.0},
        {"at the start", 1.0f, 1.0f, 5.0f, 0.5, 0.0, -1.0},
        {"past the end, as the last alfa may be", 5.5f, 1.0f, 5.0f, 3.0, 1.0, 0.0},
        {"an empty range", 1.0f, 5.0f, 5.0f, 1.0, 0.0, -1.0},
        {"a range that runs backwards", 2.0f, 5.0f, 1.0f, 1.0, 0.0, -1.0},
        {"a range that is not a number", 2.0f, 1.0f, nan, 1.0, 0.0, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SweepProgress progress =
            SweepProgressAt(c.alfa, c.alfa1, c.alfa2, Seconds(c.elapsed));
        EXPECT_DOUBLE_EQ(progress.done, c.done);
        // The sign is the marker, so a time left of exactly 0 is still checked as a real answer.
        if (c.left < 0.0) {
            EXPECT_FALSE(progress.left.has_value());
        } else {
            ASSERT_TRUE(progress.left.has_value());
            EXPECT_DOUBLE_EQ(progress.left->count(), c.left);
        }
    }
}

}  // namespace
}  // namespace modal::testing
