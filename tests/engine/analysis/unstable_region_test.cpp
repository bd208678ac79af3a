/*
 * Checks the search for the first unstable degree of stability among the points a sweep drew, and
 * for the boundary between it and a stable point before it. Fixed numbers of the worked plant give
 * the expected answers for short lists; on dense sweeps a SweepStability fed the same points
 * serves as the reference. The last tests reach an empty result by other ways, a cancel flag and a
 * faulting synthesis.
 */
#include "engine/analysis/unstable_region.h"

#include <atomic>
#include <cfenv>
#include <vector>

#include <gtest/gtest.h>

#include "engine/analysis/sweep_stability.h"
#include "tests/engine/analysis/plants.h"

namespace modal::testing {
namespace {

/// The worked example's sweep: 1 to 9.5 by 0.5.
std::vector<float> WorkedAlfas() {
    std::vector<float> alfas;
    for (int i = 0; i < 18; ++i) {
        // Multiples of 0.5 are exact in float, so i = 12 gives exactly 7.0 and the tests can
        // compare the first unstable point with ==.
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
        // An ASSERT here ends the whole test at the first mismatch, so later cases do not run;
        // past it, a region implies that the case has an expected point to dereference.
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

TEST(UnstableRegionTest, AgreesWithTheSweepsStabilityOnDenseSweeps) {
    struct Case {
        const char* name;
        ModelSettings plant;
        float first;
        float end;
        float step;
    };

    const std::vector<Case> cases = {
        // Across the worked plant's boundary, ρ rising through 1 by some 1e-5 a step.
        {"worked, dense at the boundary", WorkedPlant(), 6.9f, 6.97f, 0.0001f},
        {"worked, whole", WorkedPlant(), 0.5f, 12.0f, 0.01f},
        {"slow sampling", Plant(1.0f, 0.1f, 0.5f, 0.2f, 40), 0.2f, 5.0f, 0.005f},
        {"high gain", Plant(20.0f, 0.05f, 0.3f, 0.01f, 7), 1.0f, 60.0f, 0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> alfas;
        // Each sum is rounded back to float before the next one, so rounding accumulates and a
        // point may differ from first + i * step. The dense case draws about 0.07 / 0.0001 = 700
        // points this way.
        for (float alfa = c.first; alfa < c.end;
             alfa = static_cast<float>(Lift(alfa) + Lift(c.step))) {
            alfas.push_back(alfa);
        }
        SweepStability reference(c.plant);
        for (const float alfa : alfas) {
            reference.Add(alfa, Synthesised(c.plant, alfa));
        }
        const std::optional<UnstableRegion> region = FindUnstableRegion(c.plant, alfas);
        ASSERT_EQ(region.has_value(), reference.first_unstable().has_value());
        if (region) {
            EXPECT_EQ(region->first_unstable, *reference.first_unstable());
            // Compared without a tolerance: the two optionals are equal only if both are empty or
            // both hold the same double.
            EXPECT_EQ(region->boundary, reference.boundary());
        }
    }
}

TEST(UnstableRegionTest, StopsWhenCancelled) {
    // The flag is set before the call, and the same plant and points give a region at 7.0 above,
    // so the empty result comes from the cancellation. The result alone does not tell a cancelled
    // search from a stable sweep.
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
    // Testing all flags checks both directions: the division by zero must not leak out, and the
    // inexact flag raised beforehand must survive.
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_INEXACT);
    std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace
}  // namespace modal::testing
