#include "engine/analysis/sampled_loop.h"

#include <cfenv>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "engine/core/float_faults.h"
#include "tests/engine/analysis/plants.h"

namespace modal::testing {
namespace {

/// The loop's one-period map built another way: every unit state run through the period by
/// scalar code written as the engine's loop writes it, without its rounding to float.
LoopMap SimulatedMap(const ModelSettings& settings, const ControllerParameters& parameters) {
    const auto dt = static_cast<double>(settings.dt);
    const auto part = static_cast<double>(settings.part);
    const auto Ku = static_cast<double>(settings.Ku);
    const auto a1 = static_cast<double>(settings.a1);
    const auto inv_a2 = 1.0 / static_cast<double>(settings.a2);
    const auto Ke = static_cast<double>(parameters.Ke);
    const auto b1 = static_cast<double>(parameters.b1);
    const auto b2 = static_cast<double>(parameters.b2);
    LoopMap map{};
    for (std::size_t column = 0; column < kLoopStateSize; ++column) {
        double z[kLoopStateSize] = {};
        z[column] = 1.0;
        auto& [x, x_d, x_dd, xp1, xp2, u] = z;
        for (std::int32_t step = 0; step < settings.factor; ++step) {
            const double x_next = x + x_d * dt;
            const double x_d_next = x_d + x_dd * dt;
            x_dd = x_dd + ((Ku * u - x_d_next) - a1 * x_dd) * inv_a2 * dt;
            x = x_next;
            x_d = x_d_next;
        }
        const double d1 = (x - xp1) / part;
        const double d2 = ((x - 2.0 * xp1) + xp2) / (part * part);
        xp2 = xp1;
        xp1 = x;
        u = ((-x - b1 * d1) - b2 * d2) * Ke;
        for (std::size_t row = 0; row < kLoopStateSize; ++row) {
            map[row][column] = z[row];
        }
    }
    return map;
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

TEST(SampledLoopTest, IsThePeriodAsTheLoopIntegratesIt) {
    for (const LoopCase& c : kLoopCases) {
        SCOPED_TRACE(c.name);
        const ControllerParameters parameters = Synthesised(c.settings, c.alfa);
        const std::optional<LoopMap> map = SampledLoopMap(c.settings, parameters);
        ASSERT_TRUE(map);
        const LoopMap simulated = SimulatedMap(c.settings, parameters);
        for (std::size_t i = 0; i < kLoopStateSize; ++i) {
            // The rows' scales differ by orders of magnitude (u's carries 1 / part^2).
            double scale = 0.0;
            for (const double entry : simulated[i]) {
                scale = std::max(scale, std::fabs(entry));
            }
            for (std::size_t j = 0; j < kLoopStateSize; ++j) {
                EXPECT_NEAR((*map)[i][j], simulated[i][j], 1e-12 * scale) << i << ", " << j;
            }
        }

        const std::optional<LoopPoles> poles = AnalyseSampledLoop(c.settings, parameters);
        ASSERT_TRUE(poles);
        // Sampling splits the placed triple pole, so the radius is far better conditioned here
        // than the 1e-5 a triple pole allows.
        const double growth = GrowthRate(simulated);
        EXPECT_NEAR(poles->spectral_radius, growth, 1e-8 * growth);
        EXPECT_EQ(poles->spectral_radius, std::abs(poles->poles[0]));
        // The poles are the map's: their sum is its trace.
        std::complex<double> sum = 0.0;
        double trace = 0.0;
        for (std::size_t i = 0; i < kLoopStateSize; ++i) {
            sum += poles->poles[i];
            trace += simulated[i][i];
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
    LoopMap map = SimulatedMap(WorkedPlant(), Synthesised(WorkedPlant(), 2.0f));
    map[2][5] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(PolesOf(map));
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
