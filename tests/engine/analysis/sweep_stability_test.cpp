#include "engine/analysis/sweep_stability.h"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/analysis/plants.h"

namespace modal::testing {
namespace {

/// The degrees of stability a sweep draws from `first` by `step` below `end`.
std::vector<float> Alfas(float first, float end, float step) {
    std::vector<float> alfas;
    for (float alfa = first; alfa < end; alfa += step) {
        alfas.push_back(alfa);
    }
    return alfas;
}

/// Feeds `alfas` to a summary as a sweep would, each with the controller the engine synthesises.
SweepStability Swept(const ModelSettings& settings, const std::vector<float>& alfas) {
    SweepStability sweep(settings);
    for (const float alfa : alfas) {
        const ControllerParameters parameters = Synthesised(settings, alfa);
        const std::optional<double> radius = sweep.Add(alfa, parameters);
        const std::optional<LoopPoles> loop = AnalyseSampledLoop(settings, parameters);
        EXPECT_EQ(radius.has_value(), loop.has_value());
        if (radius && loop) {
            EXPECT_EQ(*radius, loop->spectral_radius);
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
        {"unstable from the first point", WorkedPlant(), {7.5f, 8.0f}, 7.5f, 7.5f},
        {"unstable right after an unanalysable point",
         WorkedPlant(),
         {6.0f, kNaN, 7.0f},
         7.0f,
         6.0f},
        {"nothing analysable", WorkedPlant(), {kNaN, kNaN}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SweepStability sweep(c.settings);
        for (const float alfa : c.alfas) {
            const ControllerParameters parameters = std::isnan(alfa)
                                                        ? ControllerParameters{kNaN, kNaN, kNaN}
                                                        : Synthesised(c.settings, alfa);
            EXPECT_EQ(sweep.Add(alfa, parameters).has_value(), !std::isnan(alfa));
        }
        EXPECT_EQ(sweep.first_unstable(), c.first_unstable);
        EXPECT_FALSE(sweep.boundary());
        EXPECT_EQ(sweep.best_damped(), c.best_damped);
    }
}

TEST(SweepStabilityTest, TakesTheFirstOfEquallyDampedPoints) {
    SweepStability sweep(WorkedPlant());
    const ControllerParameters parameters = Synthesised(WorkedPlant(), 4.5f);
    sweep.Add(3.0f, Synthesised(WorkedPlant(), 3.0f));
    sweep.Add(4.0f, parameters);
    sweep.Add(5.0f, parameters);
    EXPECT_EQ(sweep.best_damped(), 4.0f);
}

}  // namespace
}  // namespace modal::testing
