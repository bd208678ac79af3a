#include "engine/analysis/unstable_region.h"

#include <atomic>
#include <cfenv>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/analysis/plants.h"

namespace modal::testing {
namespace {

/// The worked example's sweep: 1 to 9.5 by 0.5.
std::vector<float> WorkedAlfas() {
    std::vector<float> alfas;
    for (int i = 0; i < 18; ++i) {
        alfas.push_back(1.0f + 0.5f * static_cast<float>(i));
    }
    return alfas;
}

TEST(UnstableRegionTest, StartsAtTheWorkedSweepsBoundary) {
    const std::optional<UnstableRegion> region = FindUnstableRegion(WorkedPlant(), WorkedAlfas());
    ASSERT_TRUE(region);
    EXPECT_EQ(region->first_unstable, 7.0f);
    ASSERT_TRUE(region->boundary);
    EXPECT_NEAR(region->Start(), 6.936, 1e-3);
}

TEST(UnstableRegionTest, CasesOfTheDrawnPoints) {
    struct Case {
        const char* name;
        std::vector<float> alfas;
        std::optional<float> first_unstable;
        bool boundary;
    };

    const std::vector<Case> cases = {
        {"all stable", {1.0f, 3.0f, 5.0f, 6.5f}, std::nullopt, false},
        {"nothing drawn", {}, std::nullopt, false},
        // Nothing before it brackets the crossing: the region starts at the point itself.
        {"unstable from the start", {7.0f, 8.0f}, 7.0f, false},
        // The first unstable one counts, not a later stable one.
        {"first of several", {6.5f, 7.5f, 7.0f}, 7.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<UnstableRegion> region = FindUnstableRegion(WorkedPlant(), c.alfas);
        ASSERT_EQ(region.has_value(), c.first_unstable.has_value());
        if (region) {
            EXPECT_EQ(region->first_unstable, *c.first_unstable);
            EXPECT_EQ(region->boundary.has_value(), c.boundary);
            if (!c.boundary) {
                EXPECT_EQ(region->Start(), static_cast<double>(*c.first_unstable));
            }
        }
    }
}

TEST(UnstableRegionTest, StopsWhenCancelled) {
    const std::atomic<bool> cancel{true};
    EXPECT_FALSE(FindUnstableRegion(WorkedPlant(), WorkedAlfas(), &cancel));
}

TEST(UnstableRegionTest, LeavesTheStatusFlagsAsItFoundThem) {
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_INEXACT);
    // A controller that faults in its synthesis (Ku = 0 divides by zero) has no radius.
    ModelSettings settings = WorkedPlant();
    settings.Ku = 0.0f;
    EXPECT_FALSE(FindUnstableRegion(settings, WorkedAlfas()));
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_INEXACT);
    std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace
}  // namespace modal::testing
