#include "engine/analysis/sampled_loop.h"

#include <array>
#include <cfenv>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "engine/analysis/analysis_text.h"
#include "engine/core/float_faults.h"
#include "engine/core/run_history.h"
#include "tests/engine/analysis/plants.h"

namespace modal::testing {
namespace {

using LoopState = std::array<double, kLoopStateSize>;

/// The loop's equilibrium under the set point 1: the map carries deviations from it.
constexpr LoopState kEquilibrium = {1.0, 0.0, 0.0, 1.0, 1.0, 0.0};

/// The stored state of a recorded run just after its controller update number `update` (0 for
/// the first).
LoopState StateAfterUpdate(const RunHistory& history, std::size_t update) {
    const auto sample_at = [&](std::size_t n) -> const StepSample& {
        return history.samples[static_cast<std::size_t>(history.update_steps[n] - 1)];
    };
    const StepSample& sample = sample_at(update);
    // Before the first update the samples xp1 and xp2 are 0.
    const float xp2 = update > 0 ? sample_at(update - 1).x : 0.0f;
    const auto lift = [](float value) { return static_cast<double>(value); };
    return {lift(sample.x), lift(sample.x_d), lift(sample.x_dd),
            lift(sample.x), lift(xp2),        lift(sample.u)};
}

LoopMap Product(const LoopMap& a, const LoopMap& b) {
    LoopMap product{};
    for (std::size_t i = 0; i < kLoopStateSize; ++i) {
        for (std::size_t j = 0; j < kLoopStateSize; ++j) {
            for (std::size_t k = 0; k < kLoopStateSize; ++k) {
                product[i][j] += a[i][k] * b[k][j];
            }
        }
    }
    return product;
}

double LargestEntry(const LoopMap& map) {
    double largest = 0.0;
    for (const auto& row : map) {
        for (const double entry : row) {
            largest = std::max(largest, std::fabs(entry));
        }
    }
    return largest;
}

/// The spectral radius without eigenvalues: the growth of the map's powers (Gelfand's formula),
/// over 2^50 periods, rescaled after every squaring.
double GrowthRate(LoopMap map) {
    double log_scale = 0.0;
    for (int squaring = 0; squaring < 50; ++squaring) {
        const double largest = LargestEntry(map);
        for (auto& row : map) {
            for (double& entry : row) {
                entry /= largest;
            }
        }
        log_scale = 2.0 * (log_scale + std::log(largest));
        map = Product(map, map);
    }
    return std::exp((log_scale + std::log(LargestEntry(map))) / std::ldexp(1.0, 50));
}

struct LoopCase {
    const char* name;
    ModelSettings settings;
    float alfa;
};

const LoopCase kLoopCases[] = {
    {"worked plant, alfa 2", WorkedPlant(), 2.0f},
    {"worked plant, alfa 6.5", WorkedPlant(), 6.5f},
    {"worked plant, alfa 7.5, unstable", WorkedPlant(), 7.5f},
    {"worked plant, negative alfa", WorkedPlant(), -2.0f},
    {"stiffer plant, odd factor", Plant(2.0f, 0.05f, 0.3f, 0.02f, 7), 12.0f},
    {"an update every step", Plant(1.0f, 0.1f, 0.5f, 0.005f, 1), 3.0f},
    {"long period, many steps", Plant(0.5f, 0.2f, 1.0f, 1.0f, 1000), 0.8f},
};

TEST(SampledLoopTest, PredictsEachPeriodOfTheRecordedRun) {
    // The run stores every value as a float in every step, and the map does not: each period's
    // prediction may differ from what was stored by those roundings, carried through the
    // period. They are relative to the stored values themselves (x is near 1 while its
    // deviation shrinks), so the bound allows two roundings a step (a value stored and the one
    // it was computed from) of the stored state, weighed by the map's entries.
    constexpr double kFloatRounding = 0x1p-24;
    for (const LoopCase& c : kLoopCases) {
        SCOPED_TRACE(c.name);
        ClearFloatFaults();
        const RunHistory history = RecordRun(c.settings, c.alfa);
        ASSERT_FALSE(history.truncated);
        const std::optional<LoopMap> map = SampledLoopMap(c.settings, history.parameters);
        ASSERT_TRUE(map);
        ASSERT_GE(history.update_steps.size(), 2U);
        for (std::size_t update = 0; update + 1 < history.update_steps.size(); ++update) {
            const LoopState before = StateAfterUpdate(history, update);
            const LoopState after = StateAfterUpdate(history, update + 1);
            for (std::size_t i = 0; i < kLoopStateSize; ++i) {
                double predicted = kEquilibrium[i];
                double size = std::fabs(after[i]);
                for (std::size_t j = 0; j < kLoopStateSize; ++j) {
                    predicted += (*map)[i][j] * (before[j] - kEquilibrium[j]);
                    size += std::fabs((*map)[i][j]) * std::fabs(before[j]);
                }
                const double bound = 2.0 * c.settings.factor * kFloatRounding * size;
                ASSERT_NEAR(predicted, after[i], bound) << "period " << update << ", state " << i;
            }
        }

        const std::optional<LoopPoles> poles = AnalyseSampledLoop(c.settings, history.parameters);
        ASSERT_TRUE(poles);
        // Sampling splits the placed triple pole, so the radius is far better conditioned here
        // than the bound for a triple pole allows.
        const double growth = GrowthRate(*map);
        EXPECT_NEAR(poles->spectral_radius, growth, 1e-8 * growth);
        EXPECT_LT(std::fabs(poles->spectral_radius - growth), poles->radius_error);
        EXPECT_EQ(poles->spectral_radius, std::abs(poles->poles[0]));
        // The poles are the map's: their sum is its trace.
        std::complex<double> sum = 0.0;
        double trace = 0.0;
        for (std::size_t i = 0; i < kLoopStateSize; ++i) {
            sum += poles->poles[i];
            trace += (*map)[i][i];
        }
        EXPECT_NEAR(sum.real(), trace, 1e-9);
        EXPECT_NEAR(sum.imag(), 0.0, 1e-9);
    }
}

TEST(SampledLoopTest, SortsThePolesByModulusThenArgument) {
    const std::optional<LoopPoles> loop =
        AnalyseSampledLoop(WorkedPlant(), Synthesised(WorkedPlant(), 5.0f));
    ASSERT_TRUE(loop);
    for (std::size_t i = 1; i < kLoopStateSize; ++i) {
        const std::complex<double> before = loop->poles[i - 1];
        const std::complex<double> pole = loop->poles[i];
        EXPECT_GE(std::abs(before), std::abs(pole));
        if (std::abs(before) == std::abs(pole)) {
            EXPECT_GT(std::arg(before), std::arg(pole));
        }
        // A pole with an imaginary part comes with its conjugate, the upper one first.
        if (pole.imag() < 0.0) {
            EXPECT_EQ(before, std::conj(pole));
        }
    }
}

TEST(SampledLoopTest, WorkedExampleBecomesUnstableBetweenSixAndAHalfAndSeven) {
    struct Row {
        float alfa;
        double radius;
    };

    const Row rows[] = {{1.0f, 0.9709}, {3.0f, 0.8962}, {5.0f, 0.8480}, {6.0f, 0.9094},
                        {6.5f, 0.9583}, {7.0f, 1.0060}, {7.5f, 1.0527}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.alfa);
        const std::optional<LoopPoles> loop =
            AnalyseSampledLoop(WorkedPlant(), Synthesised(WorkedPlant(), row.alfa));
        ASSERT_TRUE(loop);
        EXPECT_NEAR(loop->spectral_radius, row.radius, 5e-5);
        EXPECT_EQ(loop->Stable(), row.radius < 1.0);
    }
}

TEST(SampledLoopTest, RadiusDoesNotDependOnThePlantsScale) {
    // The controller cancels Ku (Ke carries a2 / Ku), so only the rounding of its float
    // coefficients may move the radius. a2 = 1e-38 makes every step multiply x'' by some 2e35:
    // the period leaves the range of double, whatever Ku.
    const float gains[] = {1e-30f, 1e-20f, 1e-15f, 1e-13f, 1e-5f, 1.0f, 1e5f, 1e13f, 1e20f, 1e30f};
    const float a2s[] = {1e-38f, 1e-30f, 1e-10f, 1e-3f, 0.1f, 10.0f, 1e10f, 1e20f, 1e30f, 3e38f};
    for (const float a2 : a2s) {
        std::optional<std::optional<double>> first;  // the radius at the first gain that runs
        int compared = 0;
        for (const float Ku : gains) {
            SCOPED_TRACE(::testing::Message() << "a2 " << a2 << ", Ku " << Ku);
            const ModelSettings settings = Plant(Ku, a2, 0.5f, 0.05f, 10);
            ControllerParameters parameters;
            try {
                ComputeParametersInto(settings, 5.0f, parameters);
            } catch (const FloatingPointError&) {
                // Ke beyond the float range: the engine's own run faults, nothing to analyse.
                ClearFloatFaults();
                continue;
            }
            const std::optional<LoopPoles> poles = AnalyseSampledLoop(settings, parameters);
            const std::optional<double> radius =
                poles ? std::optional<double>(poles->spectral_radius) : std::nullopt;
            if (!first) {
                first = radius;
                continue;
            }
            ++compared;
            ASSERT_EQ(radius.has_value(), first->has_value());
            if (radius) {
                EXPECT_NEAR(*radius, **first, 1e-6 * **first);
            }
        }
        EXPECT_GE(compared, 3) << "a2 " << a2;
    }
}

TEST(SampledLoopTest, MatchesSixtyDigitArithmeticOnBadlyScaledPlants) {
    // The references: the same map of the same float controller, and its eigenvalues, in
    // 60-digit arithmetic.
    struct Row {
        const char* name;
        ModelSettings settings;
        std::complex<double> pole;  ///< poles[0]
        double radius;
    };

    const Row rows[] = {
        {"worked plant", WorkedPlant(), {0.84713407377394, 0.03746597884718}, 0.847962168094668},
        {"Ku 1e-15", Plant(1e-15f, 0.1f, 0.5f, 0.05f, 10), {}, 0.847962167903758},
        {"Ku 1e20", Plant(1e20f, 0.1f, 0.5f, 0.05f, 10), {}, 0.847962185925065},
        {"a2 1e30",
         Plant(1.0f, 1e30f, 0.5f, 0.05f, 10),
         {0.693012852323768, 0.713505584791460},
         0.994664281561637},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<LoopPoles> poles =
            AnalyseSampledLoop(row.settings, Synthesised(row.settings, 5.0f));
        ASSERT_TRUE(poles);
        EXPECT_NEAR(poles->spectral_radius, row.radius, 1e-9 * row.radius);
        EXPECT_TRUE(poles->Decided());
        if (row.pole != std::complex<double>{}) {
            EXPECT_NEAR(poles->poles[0].real(), row.pole.real(), 1e-9);
            EXPECT_NEAR(poles->poles[0].imag(), row.pole.imag(), 1e-9);
        }
    }
}

TEST(SampledLoopTest, LeavesUndecidedWhatTheRoundingDecides) {
    // Sampled a hundred million times a second, the three placed poles sit within 5e-8 of 1
    // (at 0.99999995, by 60-digit arithmetic), closer than the rounding lets double tell.
    const ModelSettings fast = Plant(1.0f, 0.1f, 0.5f, 1e-8f, 10);
    const std::optional<LoopPoles> poles = AnalyseSampledLoop(fast, Synthesised(fast, 5.0f));
    ASSERT_TRUE(poles);
    EXPECT_NEAR(poles->spectral_radius, 1.0, poles->radius_error);
    EXPECT_FALSE(poles->Decided());
    EXPECT_EQ(StabilityText(poles), "ρ≈1.0000: устойчивость дискретного контура не определена");
}

TEST(SampledLoopTest, SaysWhatTheRadiusSays) {
    struct Row {
        double radius;
        double error;
        const char* text;
    };

    const Row rows[] = {
        {0.848, 1e-4, "ρ=0.8480: замкнутая система устойчива"},
        {1.0527, 1e-4, "ρ=1.0527: замкнутая система неустойчива"},
        {9999.0, 1e-4, "ρ=9999.0000: замкнутая система неустойчива"},
        {3.2e38, 1e30, "ρ=3.2000e+38: замкнутая система неустойчива"},
        {0.99999, 1e-4, "ρ≈1.0000: устойчивость дискретного контура не определена"},
    };
    for (const Row& row : rows) {
        LoopPoles poles;
        poles.poles[0] = row.radius;
        poles.spectral_radius = row.radius;
        poles.radius_error = row.error;
        EXPECT_EQ(StabilityText(poles), row.text);
    }
    EXPECT_EQ(StabilityText(std::nullopt), "ρ —: устойчивость дискретного контура не определена");
}

TEST(SampledLoopTest, TakesTheLongestPeriodsInFewProducts) {
    // Some 2^31 steps per period: only repeated squaring gets there, and it must agree with a
    // period of 2^24 finer steps, as both approach the plant's continuous motion.
    const ModelSettings finest = Plant(1.0f, 0.1f, 0.5f, 1.0f, std::numeric_limits<int32_t>::max());
    const ModelSettings fine = Plant(1.0f, 0.1f, 0.5f, 1.0f, 1 << 24);
    const std::optional<LoopPoles> finest_loop =
        AnalyseSampledLoop(finest, Synthesised(finest, 0.5f));
    const std::optional<LoopPoles> fine_loop = AnalyseSampledLoop(fine, Synthesised(fine, 0.5f));
    ASSERT_TRUE(finest_loop);
    ASSERT_TRUE(fine_loop);
    EXPECT_NEAR(finest_loop->spectral_radius, fine_loop->spectral_radius, 1e-4);
}

struct DegenerateCase {
    const char* name;
    void (*change)(ModelSettings&, ControllerParameters&);
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

const DegenerateCase kDegenerateCases[] = {
    {"dt 0", [](ModelSettings& s, ControllerParameters&) { s.dt = 0.0f; }},
    {"negative dt", [](ModelSettings& s, ControllerParameters&) { s.dt = -0.005f; }},
    {"factor 0", [](ModelSettings& s, ControllerParameters&) { s.factor = 0; }},
    {"negative factor", [](ModelSettings& s, ControllerParameters&) { s.factor = -10; }},
    {"part 0", [](ModelSettings& s, ControllerParameters&) { s.part = 0.0f; }},
    {"a2 0", [](ModelSettings& s, ControllerParameters&) { s.a2 = 0.0f; }},
    {"Ku not a number", [](ModelSettings& s, ControllerParameters&) { s.Ku = kNaN; }},
    {"a1 infinite", [](ModelSettings& s, ControllerParameters&) { s.a1 = -kInfinity; }},
    {"dt not a number", [](ModelSettings& s, ControllerParameters&) { s.dt = kNaN; }},
    {"part infinite", [](ModelSettings& s, ControllerParameters&) { s.part = kInfinity; }},
    {"Ke infinite", [](ModelSettings&, ControllerParameters& p) { p.Ke = kInfinity; }},
    {"b2 not a number", [](ModelSettings&, ControllerParameters& p) { p.b2 = kNaN; }},
    {"b1 infinite", [](ModelSettings&, ControllerParameters& p) { p.b1 = kInfinity; }},
    // Each step multiplies x'' by about -1049: a thousand of them leave the range of double.
    {"a period beyond double",
     [](ModelSettings& s, ControllerParameters&) {
         s.dt = 10.0f;
         s.factor = 1000;
     }},
};

TEST(SampledLoopTest, IsUnavailableForLoopsItCannotAnalyse) {
    for (const DegenerateCase& c : kDegenerateCases) {
        SCOPED_TRACE(c.name);
        ModelSettings settings = WorkedPlant();
        const ControllerParameters synthesised = Synthesised(settings, 2.0f);
        ControllerParameters parameters = synthesised;
        c.change(settings, parameters);
        EXPECT_FALSE(SampledLoopMap(settings, parameters));
        EXPECT_FALSE(AnalyseSampledLoop(settings, parameters));
        // The bisection synthesises its own controllers: only the plant's faults reach it.
        if (SameBits(parameters.Ke, synthesised.Ke) && SameBits(parameters.b2, synthesised.b2) &&
            SameBits(parameters.b1, synthesised.b1)) {
            EXPECT_FALSE(StabilityBoundary(settings, 6.5, 7.0));
        }
    }
    std::optional<LoopMap> map = SampledLoopMap(WorkedPlant(), Synthesised(WorkedPlant(), 2.0f));
    ASSERT_TRUE(map);
    (*map)[2][5] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(PolesOf(*map));
}

TEST(SampledLoopTest, LeavesTheStatusFlagsAsItFoundThem) {
    // Overflowing powers and NaN comparisons must not look like a fault of the engine's next
    // check, nor hide one that was already pending. An inexact result is no fault: unoptimised
    // builds round between the guarded computations too.
    ModelSettings beyond_double = WorkedPlant();
    beyond_double.dt = 10.0f;
    beyond_double.factor = 1000;
    const ControllerParameters parameters = Synthesised(WorkedPlant(), 7.0f);
    for (const int pending : {0, FE_DIVBYZERO, FE_INVALID | FE_OVERFLOW}) {
        SCOPED_TRACE(pending);
        std::feclearexcept(FE_ALL_EXCEPT);
        std::feraiseexcept(pending);
        EXPECT_FALSE(AnalyseSampledLoop(beyond_double, parameters));
        EXPECT_TRUE(AnalyseSampledLoop(WorkedPlant(), parameters));
        EXPECT_TRUE(StabilityBoundary(WorkedPlant(), 6.5, 7.0));
        EXPECT_EQ(std::fetestexcept(kFaultFlags), pending);
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace
}  // namespace modal::testing
