#include "engine/analysis/sweep_stability.h"

#include <cfenv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/float_faults.h"
#include "tests/engine/analysis/plants.h"

namespace modal::testing {
namespace {

using Radii = SweepStability::Radii;

/// The degrees of stability a sweep draws from `first` by `step` below `end`, as it steps.
std::vector<float> Alfas(float first, float end, float step) {
    std::vector<float> alfas;
    for (float alfa = first; alfa < end; alfa = static_cast<float>(Lift(alfa) + Lift(step))) {
        alfas.push_back(alfa);
    }
    return alfas;
}

/// Feeds `alfas` to a summary as a sweep would, each with the controller the engine synthesises.
SweepStability Swept(const ModelSettings& settings, const std::vector<float>& alfas,
                     Radii radii = Radii::kEveryPoint) {
    SweepStability sweep(settings, radii);
    for (const float alfa : alfas) {
        const ControllerParameters parameters = Synthesised(settings, alfa);
        const std::optional<double> radius = sweep.Add(alfa, parameters);
        if (radii == Radii::kEveryPoint) {
            const std::optional<LoopPoles> loop = AnalyseSampledLoop(settings, parameters);
            EXPECT_EQ(radius.has_value(), loop.has_value());
            if (radius && loop) {
                EXPECT_EQ(*radius, loop->spectral_radius);
            }
        } else {
            EXPECT_FALSE(radius);
        }
    }
    return sweep;
}

bool StableAt(double alfa) {
    const std::optional<LoopPoles> loop =
        AnalyseSampledLoop(WorkedPlant(), Synthesised(WorkedPlant(), static_cast<float>(alfa)));
    return loop && loop->Stable();
}

TEST(SweepStabilityTest, FindsWhereTheWorkedSweepTurnsUnstable) {
    const SweepStability sweep = Swept(WorkedPlant(), Alfas(1.0f, 10.0f, 0.5f));
    EXPECT_EQ(sweep.first_unstable(), 7.0f);
    ASSERT_TRUE(sweep.boundary());
    EXPECT_NEAR(*sweep.boundary(), 6.936, 1e-3);
    // The float controllers either side of it agree with the double ones the bisection used.
    EXPECT_TRUE(StableAt(*sweep.boundary() - 1e-4));
    EXPECT_FALSE(StableAt(*sweep.boundary() + 1e-4));
    EXPECT_EQ(sweep.best_damped(), 5.0f);
    ASSERT_TRUE(sweep.best_radius());
    EXPECT_NEAR(*sweep.best_radius(), 0.8480, 5e-5);
}

TEST(SweepStabilityTest, ReportsNoBoundaryWithoutAStablePointBeforeIt) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

    struct Case {
        const char* name;
        ModelSettings settings;
        std::vector<float> alfas;  // NaN: a point whose loop cannot be analysed
        std::optional<float> first_unstable;
        std::optional<float> best_damped;
    };

    const Case cases[] = {
        {"a finer sampling keeps every alfa stable", Plant(1.0f, 0.1f, 0.5f, 0.01f, 10),
         Alfas(1.0f, 10.0f, 0.5f), std::nullopt, 9.5f},
        {"nothing drawn", WorkedPlant(), {}, std::nullopt, std::nullopt},
        {"unstable from the first point", WorkedPlant(), {7.5f, 8.0f}, 7.5f, 7.5f},
        {"unstable right after an unanalysable point",
         WorkedPlant(),
         {6.0f, kNaN, 7.0f},
         7.0f,
         6.0f},
        {"nothing analysable", WorkedPlant(), {kNaN, kNaN}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        for (const Radii radii : {Radii::kEveryPoint, Radii::kForTheRegion}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", radii " << static_cast<int>(radii));
            SweepStability sweep(c.settings, radii);
            for (const float alfa : c.alfas) {
                const ControllerParameters parameters = std::isnan(alfa)
                                                            ? ControllerParameters{kNaN, kNaN, kNaN}
                                                            : Synthesised(c.settings, alfa);
                EXPECT_EQ(sweep.Add(alfa, parameters).has_value(),
                          radii == Radii::kEveryPoint && !std::isnan(alfa));
            }
            EXPECT_EQ(sweep.first_unstable(), c.first_unstable);
            EXPECT_FALSE(sweep.boundary());
            EXPECT_EQ(sweep.best_damped(),
                      radii == Radii::kEveryPoint ? c.best_damped : std::nullopt);
        }
    }
}

TEST(SweepStabilityTest, TakesTheFirstOfEquallyDampedPoints) {
    SweepStability sweep(WorkedPlant(), Radii::kEveryPoint);
    const ControllerParameters parameters = Synthesised(WorkedPlant(), 4.5f);
    sweep.Add(3.0f, Synthesised(WorkedPlant(), 3.0f));
    sweep.Add(4.0f, parameters);
    sweep.Add(5.0f, parameters);
    EXPECT_EQ(sweep.best_damped(), 4.0f);
}

// The region alone skips the eigenvalues of the points surely stable and of every point after
// the first unstable one: it must still find what every point's radius finds.
TEST(SweepStabilityTest, FindsTheSameRegionWithoutEveryRadius) {
    struct Case {
        const char* name;
        ModelSettings plant;
        std::vector<float> alfas;
    };

    const std::vector<Case> cases = {
        // Across the worked plant's boundary, ρ rising through 1 by some 1e-5 a step.
        {"worked, dense at the boundary", WorkedPlant(), Alfas(6.9f, 6.97f, 0.0001f)},
        {"worked, whole", WorkedPlant(), Alfas(0.5f, 12.0f, 0.01f)},
        {"slow sampling", Plant(1.0f, 0.1f, 0.5f, 0.2f, 40), Alfas(0.2f, 5.0f, 0.005f)},
        {"high gain", Plant(20.0f, 0.05f, 0.3f, 0.01f, 7), Alfas(1.0f, 60.0f, 0.05f)},
        // The first unstable one counts, not a later stable one.
        {"unstable, then stable again", WorkedPlant(), {6.5f, 7.5f, 7.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SweepStability every = Swept(c.plant, c.alfas, Radii::kEveryPoint);
        const SweepStability region = Swept(c.plant, c.alfas, Radii::kForTheRegion);
        EXPECT_EQ(region.first_unstable(), every.first_unstable());
        EXPECT_EQ(region.boundary(), every.boundary());
        EXPECT_TRUE(every.first_unstable());
    }
}

TEST(SweepStabilityTest, LeavesTheStatusFlagsAsItFoundThem) {
    // A map whose power leaves the range of double has no radius; the overflow inside says
    // nothing of the engine's numbers, nor may it hide a fault already pending.
    ModelSettings beyond_double = WorkedPlant();
    beyond_double.dt = 10.0f;
    beyond_double.factor = 1000;
    const ControllerParameters stable = Synthesised(WorkedPlant(), 6.5f);
    const ControllerParameters unstable = Synthesised(WorkedPlant(), 7.0f);
    for (const Radii radii : {Radii::kEveryPoint, Radii::kForTheRegion}) {
        for (const int pending : {0, FE_DIVBYZERO}) {
            SCOPED_TRACE(::testing::Message() << static_cast<int>(radii) << ", " << pending);
            std::feclearexcept(FE_ALL_EXCEPT);
            std::feraiseexcept(pending);
            SweepStability sweep(beyond_double, radii);
            EXPECT_FALSE(sweep.Add(6.5f, stable));
            SweepStability worked(WorkedPlant(), radii);
            worked.Add(6.5f, stable);
            worked.Add(7.0f, unstable);
            EXPECT_TRUE(worked.boundary());
            EXPECT_EQ(std::fetestexcept(kFaultFlags), pending);
        }
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace
}  // namespace modal::testing
