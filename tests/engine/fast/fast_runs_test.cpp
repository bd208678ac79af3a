#include "engine/fast/fast_runs.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>
#include <xmmintrin.h>  // _mm_getcsr, _mm_setcsr

#include <gtest/gtest.h>

#include "engine/core/run_outcome.h"
#include "engine/core/synthesis.h"
#include "engine/fast/lanes.h"
#include "engine/fast/run_outcomes.h"
#include "engine/sweep/rules.h"

namespace modal {
namespace {

std::uint32_t Bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

/// Every field of the two outcomes, floats compared as bits.
void ExpectSameOutcome(const RunOutcome& fast, const RunOutcome& reference) {
    EXPECT_EQ(fast.kind, reference.kind);
    EXPECT_EQ(Bits(fast.alfa), Bits(reference.alfa));
    EXPECT_EQ(Bits(fast.parameters.Ke), Bits(reference.parameters.Ke));
    EXPECT_EQ(Bits(fast.parameters.b2), Bits(reference.parameters.b2));
    EXPECT_EQ(Bits(fast.parameters.b1), Bits(reference.parameters.b1));
    EXPECT_EQ(Bits(fast.result.e), Bits(reference.result.e))
        << fast.result.e << " against " << reference.result.e;
    EXPECT_EQ(Bits(fast.result.umax), Bits(reference.result.umax));
    EXPECT_EQ(Bits(fast.stalled_at), Bits(reference.stalled_at));
    EXPECT_EQ(fast.fault, reference.fault);
}

/// Runs `alfas` through ComputeRunOutcomes and each through ReferenceOutcome.
void ExpectSameAsReference(const ModelSettings& settings, const std::vector<float>& alfas) {
    std::vector<RunOutcome> fast(alfas.size());
    ComputeRunOutcomes(settings, alfas, fast);
    for (std::size_t i = 0; i < alfas.size(); ++i) {
        SCOPED_TRACE("alfa " + std::to_string(alfas[i]));
        ExpectSameOutcome(fast[i], ReferenceOutcome(settings, alfas[i]));
    }
}

/// The settings a sweep would use: dt derived from part and factor as the settings file does.
ModelSettings Plant(float Ku, float a2, float a1, float part, std::int32_t factor, float tfinite,
                    float x1 = 1.0f) {
    ModelSettings m;
    m.x1 = x1;
    m.Ku = Ku;
    m.a2 = a2;
    m.a1 = a1;
    m.part = part;
    m.factor = factor;
    m.tfinite = tfinite;
    m.dt = static_cast<float>(Lift(part) / factor);
    return m;
}

/// A kind of settings the differential test draws from, and the alfas it sweeps.
struct RandomFamily {
    const char* name;
    ModelSettings (*settings)(std::mt19937_64&);
    float alfa_low;
    float alfa_high;
};

float Uniform(std::mt19937_64& random, double low, double high) {
    return static_cast<float>(std::uniform_real_distribution<double>(low, high)(random));
}

float LogUniform(std::mt19937_64& random, double low, double high) {
    return static_cast<float>(
        std::exp(std::uniform_real_distribution<double>(std::log(low), std::log(high))(random)));
}

std::int32_t Factor(std::mt19937_64& random, std::int32_t high) {
    return std::uniform_int_distribution<std::int32_t>(1, high)(random);
}

/// tfinite for about `steps` integration steps.
float TimeFor(const ModelSettings& m, float steps) {
    return static_cast<float>(static_cast<double>(m.dt) * static_cast<double>(steps));
}

const RandomFamily kFamilies[] = {
    {"stable plants",
     [](std::mt19937_64& r) {
         ModelSettings m = Plant(Uniform(r, 0.2, 5), Uniform(r, 0.02, 1), Uniform(r, 0.1, 3),
                                 Uniform(r, 0.005, 0.2), Factor(r, 20), 0);
         m.tfinite = TimeFor(m, Uniform(r, 200, 1500));
         return m;
     },
     0.2f, 8.0f},
    {"diverging and negative alfa",
     [](std::mt19937_64& r) {
         ModelSettings m = Plant(Uniform(r, 0.5, 2), Uniform(r, 0.05, 0.5), Uniform(r, 0.1, 1),
                                 Uniform(r, 0.02, 0.1), Factor(r, 10), 0);
         m.tfinite = TimeFor(m, 1500);
         return m;
     },
     -3.0f, 30.0f},
    {"tiny steps",
     [](std::mt19937_64& r) {
         ModelSettings m = Plant(Uniform(r, 0.5, 2), Uniform(r, 0.05, 0.5), Uniform(r, 0.1, 1),
                                 LogUniform(r, 1e-9, 1e-5), Factor(r, 10), 0);
         m.tfinite = TimeFor(m, Uniform(r, 100, 800));
         return m;
     },
     0.5f, 8.0f},
    {"huge steps and values",
     [](std::mt19937_64& r) {
         ModelSettings m =
             Plant(LogUniform(r, 1e-3, 1e30), LogUniform(r, 1e-3, 1e3), LogUniform(r, 1e-3, 1e3),
                   LogUniform(r, 1, 1e4), Factor(r, 5), 0, LogUniform(r, 1, 1e30));
         m.tfinite = TimeFor(m, Uniform(r, 50, 500));
         return m;
     },
     0.01f, 30.0f},
    {"subnormal range",
     [](std::mt19937_64& r) {
         ModelSettings m = Plant(LogUniform(r, 1e-44, 1e-30), LogUniform(r, 1e-44, 1e-36),
                                 LogUniform(r, 1e-44, 1e-30), LogUniform(r, 1e-3, 1), Factor(r, 10),
                                 0, LogUniform(r, 1e-44, 1));
         m.tfinite = TimeFor(m, Uniform(r, 50, 500));
         return m;
     },
     0.001f, 5.0f},
    {"faults",
     [](std::mt19937_64& r) {
         ModelSettings m = Plant(Uniform(r, 0.5, 2), Uniform(r, 0.05, 0.5), Uniform(r, 0.1, 1),
                                 Uniform(r, 0.02, 0.1), Factor(r, 10), 0);
         m.tfinite = TimeFor(m, 300);
         switch (std::uniform_int_distribution<int>(0, 4)(r)) {
             case 0:
                 m.a2 = 0.0f;
                 break;
             case 1:
                 m.part = 0.0f;
                 m.dt = 0.0f;
                 break;
             case 2:
                 m.Ku = 0.0f;
                 break;
             case 3:
                 m.x1 = 3e38f;  // e overflows where the run completes
                 break;
             default:
                 m.Ku = 1e30f;  // the states overflow
                 m.a2 = 1e-30f;
                 break;
         }
         return m;
     },
     -1.0f, 5.0f},
    {"overflowing states",
     [](std::mt19937_64& r) {
         // Ku Ke / a2 = alfa^3: the first update drives x'' beyond the float range at once,
         // or a few steps later.
         ModelSettings m = Plant(Uniform(r, 0.5, 2), LogUniform(r, 1e-12, 1e-8), Uniform(r, 0.1, 1),
                                 Uniform(r, 0.005, 0.05), Factor(r, 5), 0);
         m.tfinite = TimeFor(m, 200);
         return m;
     },
     1e9f, 1e12f},
    {"stalled clocks",
     [](std::mt19937_64& r) {
         ModelSettings m = Plant(Uniform(r, 0.5, 2), Uniform(r, 0.05, 0.5), Uniform(r, 0.1, 1),
                                 Uniform(r, 0.02, 0.1), Factor(r, 10), 1.0f);
         m.dt = 0.0f;
         return m;
     },
     0.5f, 5.0f},
};

TEST(FastRunsTest, MatchesTheReferenceOnRandomSettings) {
    std::mt19937_64 random(20261215);
    const FastRunStats before = ThisThreadFastRunStats();
    for (const RandomFamily& family : kFamilies) {
        for (int draw = 0; draw < 24; ++draw) {
            const ModelSettings settings = family.settings(random);
            // Several batches, the last one partly filled, of consecutive alfas.
            const auto count = std::uniform_int_distribution<std::size_t>(1, 40)(random);
            const float start = Uniform(random, static_cast<double>(family.alfa_low),
                                        static_cast<double>(family.alfa_high));
            const float step = (family.alfa_high - family.alfa_low) / 40.0f;
            std::vector<float> alfas;
            for (float alfa = start; alfas.size() < count;
                 alfa = static_cast<float>(Lift(alfa) + Lift(step))) {
                alfas.push_back(alfa);
            }
            SCOPED_TRACE(std::string(family.name) + ", draw " + std::to_string(draw));
            ExpectSameAsReference(settings, alfas);
        }
    }
    // The lanes did integrate, or this test proved nothing about them.
    EXPECT_GT(ThisThreadFastRunStats().lane_steps, before.lane_steps);
}

/// Settings whose runs store x'' right on (or next to) a float rounding midpoint: with factor
/// 1, u = Ke from the first step on, and the second step stores x'' = Ku Ke / a2 dt from a plant
/// at rest. With Ku 3 and Ke in [1, 4/3) with an odd last bit, 3 Ke needs exactly 25 bits: it
/// is a midpoint. With Ku 9 and a2 3 the same midpoint is reached through 1/3, rounded
/// differently in double and in extended, so the two land next to the midpoint.
struct MidpointCase {
    const char* name;
    float Ku;
    float a2;
};

const MidpointCase kMidpointCases[] = {
    {"on the midpoint", 3.0f, 1.0f},
    {"next to the midpoint", 9.0f, 3.0f},
};

TEST(FastRunsTest, SettlesStoresAtRoundingMidpointsLikeTheReference) {
    for (const MidpointCase& c : kMidpointCases) {
        SCOPED_TRACE(c.name);
        const ModelSettings settings = Plant(c.Ku, c.a2, 0.5f, 0x1p-4f, 1, 1.0f);
        // alfas whose Ke (alfa^3 a2 / Ku, in [1, 4/3)) has an odd last bit.
        std::vector<float> alfas;
        for (float alfa = 1.45f; alfas.size() < 20; alfa = std::nextafter(alfa, 2.0f)) {
            ControllerParameters parameters;
            ComputeParametersInto(settings, alfa, parameters);
            if (parameters.Ke >= 1.0f && parameters.Ke < 4.0f / 3.0f &&
                (Bits(parameters.Ke) & 1u) != 0) {
                alfas.push_back(alfa);
            }
        }
        const FastRunStats before = ThisThreadFastRunStats();
        ExpectSameAsReference(settings, alfas);
        const FastRunStats after = ThisThreadFastRunStats();
        EXPECT_GE(after.fallback_stores, before.fallback_stores + alfas.size());
        EXPECT_GE(after.fallback_steps, before.fallback_steps + alfas.size());
        EXPECT_EQ(after.reference_runs, before.reference_runs);
    }
}

/// Steps from a chosen state whose store leaves the float range: the reference faults there, so
/// the lanes must never be sure of them, whatever else they check.
struct BeyondRangeCase {
    const char* name;
    lanes::LaneState state;
};

constexpr float kLargest = std::numeric_limits<float>::max();

const BeyondRangeCase kBeyondRangeCases[] = {
    {"x + x' dt reaches 1.5 max", {kLargest, kLargest, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}},
    {"x'' + dx reaches 1.25 max", {1.0f, 0.0f, kLargest, 0.0f, 0.0f, kLargest, 1.0f, 0.0f}},
};

TEST(FastRunsTest, LaneStepsBeyondTheFloatRangeAreNeverCertain) {
    const ModelSettings settings = Plant(1.0f, 1.0f, 0.0f, 0.5f, 1, 10.0f);
    const ControllerParameters parameters{1.0f, 0.0f, 0.0f};
    for (const BeyondRangeCase& c : kBeyondRangeCases) {
        SCOPED_TRACE(c.name);
        lanes::LaneState extended = c.state;
        EXPECT_FALSE(lanes::ExtendedStep(settings, parameters, false, extended));
        lanes::LaneState in_lanes = c.state;
        EXPECT_FALSE(lanes::LaneStep(settings, parameters, false, false, in_lanes));
    }
}

/// One step from a chosen state, in the lanes and in extended precision.
struct LaneStepCase {
    const char* name;
    ModelSettings settings;
    ControllerParameters parameters;
    lanes::LaneState state;
    bool update;
    bool early;

    enum { kCertain, kFallsBack } expect;
};

ModelSettings UnitPlant(float dt) {
    ModelSettings m = Plant(1.0f, 1.0f, 0.0f, 1.0f, 1, 10.0f);
    m.dt = dt;
    return m;
}

const LaneStepCase kLaneStepCases[] = {
    // 1 - x = 1 + 2^-24 + 2^-30, b1 d1 = -2^30 and b2 d2 = 2^30: in double the tail of the first
    // difference is lost and the second cancels to exactly 1, a float midpoint's neighbour; in
    // extended u keeps 1 + 2^-24 + 2^-30 and rounds up. Only a bound relative to the operands of
    // the cancelling difference catches it.
    {"u after a cancelling difference",
     UnitPlant(1.0f),
     {1.0f, 1.0f, 1.0f},
     {-0x1.04p-24f, 0.0f, 0.0f, 0x1p30f, 0x1.8p31f, 0.0f, 0.0f, 0.0f},
     true,
     false,
     LaneStepCase::kFallsBack},
    // x + x' dt = 1 + 2^-23 + 2^-24 - 2^-60 lies just below the midpoint between 1 + 2^-23 and
    // 1 + 2^-22: extended keeps it and rounds down, double rounds it onto the midpoint, whose tie
    // goes up to the even float. Every other store is far from a midpoint and s is exact, so
    // only x can fall back.
    {"x rounds onto a midpoint in double",
     UnitPlant(0x1p-24f - 0x1p-42f),
     {1.0f, 0.0f, 0.0f},
     {0x1.000002p0f, 0x1.00004p0f, 1.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f},
     false,
     false,
     LaneStepCase::kFallsBack},
    // The same for x' + x'' dt, with x'' = 1 + 2^-18.
    {"x' rounds onto a midpoint in double",
     UnitPlant(0x1p-24f - 0x1p-42f),
     {1.0f, 0.0f, 0.0f},
     {0.5f, 0x1.000002p0f, 0x1.00004p0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f},
     false,
     false,
     LaneStepCase::kFallsBack},
    // And for x'' + dx, dx = (u - x') dt = (1 + 2^-18)(2^-24 - 2^-42), with x'' = 1 + 2^-23.
    {"x'' rounds onto a midpoint in double",
     UnitPlant(0x1p-24f - 0x1p-42f),
     {1.0f, 0.0f, 0.0f},
     {0.5f, 1.0f, 0x1.000002p0f, 0.0f, 0.0f, 0x1.00002p1f, 0.0f, 0.0f},
     false,
     false,
     LaneStepCase::kFallsBack},
    // x'' = 1.25 2^26 and dx = 1 - 1.25 2^26 cancel to exactly 1, with a bound of about
    // 2^-24.4: short of the midpoint 1 + 2^-24 above, but past 1 - 2^-25 below, where floats are
    // closer together. The lanes cannot be sure.
    {"x'' at a power of two, bound past the finer midpoint below",
     UnitPlant(0x1p-8f),
     {1.0f, 0.0f, 0.0f},
     {1282.0f, -327936.0f, 0x1.4p26f, 0.0f, 0.0f, -0x1.4p34f, 1.0f, 0.0f},
     false,
     false,
     LaneStepCase::kFallsBack},
    // 2 - 2^-23 + 2^-24 + 2^-40 is exact in double and clear of the midpoint: x rounds up across
    // the binade to 2, and to -2 with every sign turned.
    {"x rounds up into the next binade",
     UnitPlant(0x1p-24f),
     {1.0f, 0.0f, 0.0f},
     {0x1.fffffep0f, 0x1.0001p0f, 0.25f, 0.0f, 0.0f, 2.0f, 0.0f, 0.0f},
     false,
     false,
     LaneStepCase::kCertain},
    {"negative x rounds up into the next binade",
     UnitPlant(0x1p-24f),
     {1.0f, 0.0f, 0.0f},
     {-0x1.fffffep0f, -0x1.0001p0f, -0.25f, 0.0f, 0.0f, -2.0f, 0.0f, 0.0f},
     false,
     false,
     LaneStepCase::kCertain},
    // A steady output: d1 and d2 are exact zeros, u exact.
    {"steady output",
     UnitPlant(0.125f),
     {2.0f, 0.5f, 0.25f},
     {0.75f, 0.0f, 0.0f, 0.75f, 0.75f, 0.5f, 1.0f, 0.5f},
     true,
     false,
     LaneStepCase::kCertain},
    // s + dt = 2^20 + 2^-4 lies exactly on a float midpoint while x is still 0: exact in both,
    // it rounds alike...
    {"s on a midpoint, early",
     UnitPlant(0x1p-4f),
     {1.0f, 0.0f, 0.0f},
     {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0x1p20f, 0.0f},
     false,
     true,
     LaneStepCase::kCertain},
    // ...and later in a run, when that is not looked for, it falls back.
    {"s on a midpoint, late",
     UnitPlant(0x1p-4f),
     {1.0f, 0.0f, 0.0f},
     {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0x1p20f, 0.0f},
     false,
     false,
     LaneStepCase::kFallsBack},
};

TEST(FastRunsTest, LaneStepsAreCertainOnlyWhenTheyMatchExtendedPrecision) {
    for (const LaneStepCase& c : kLaneStepCases) {
        SCOPED_TRACE(c.name);
        lanes::LaneState extended = c.state;
        ASSERT_TRUE(lanes::ExtendedStep(c.settings, c.parameters, c.update, extended));
        lanes::LaneState in_lanes = c.state;
        const bool certain = lanes::LaneStep(c.settings, c.parameters, c.update, c.early, in_lanes);
        EXPECT_EQ(certain, c.expect == LaneStepCase::kCertain);
        if (certain) {
            EXPECT_EQ(Bits(in_lanes.x), Bits(extended.x));
            EXPECT_EQ(Bits(in_lanes.x_d), Bits(extended.x_d));
            EXPECT_EQ(Bits(in_lanes.x_dd), Bits(extended.x_dd));
            EXPECT_EQ(Bits(in_lanes.xp1), Bits(extended.xp1));
            EXPECT_EQ(Bits(in_lanes.xp2), Bits(extended.xp2));
            EXPECT_EQ(Bits(in_lanes.u), Bits(extended.u));
            EXPECT_EQ(Bits(in_lanes.s), Bits(extended.s));
            EXPECT_EQ(Bits(in_lanes.umax), Bits(extended.umax));
        }
    }
}

/// A random step from a random state, to be made in the lanes and in extended precision.
struct RandomStep {
    ModelSettings settings;
    ControllerParameters parameters;
    lanes::LaneState state;
    bool update;
};

/// A kind of random state for the lane steps, chosen so that some difference cancels often.
struct RandomStepFamily {
    const char* name;
    RandomStep (*draw)(std::mt19937_64&);
};

float SignedValue(std::mt19937_64& random, double magnitude) {
    const float v = LogUniform(random, magnitude / 4, magnitude * 4);
    return std::uniform_int_distribution<int>(0, 1)(random) != 0 ? v : -v;
}

const RandomStepFamily kRandomStepFamilies[] = {
    {"values of one magnitude",
     [](std::mt19937_64& r) {
         const auto magnitude = static_cast<double>(LogUniform(r, 1e-6, 1e6));
         const auto v = [&](double scale) { return SignedValue(r, scale); };
         RandomStep step{Plant(v(1), v(1), v(1), LogUniform(r, 1e-3, 1), 1, 1),
                         {v(1), v(1), v(1)},
                         {v(magnitude), v(magnitude), v(magnitude), v(magnitude), v(magnitude),
                          v(magnitude), std::fabs(v(1)), std::fabs(v(magnitude))},
                         std::uniform_int_distribution<int>(0, 1)(r) != 0};
         step.settings.dt = LogUniform(r, 1e-6, 1);
         return step;
     }},
    {"u nearly cancelling",
     [](std::mt19937_64& r) {
         // With x' = 0 and part = 1, d1 ~ x - xp1 and d2 ~ (x - 2 xp1) + xp2. A small b1 makes
         // (1 - x) - b1 d1 round, and b2 is chosen so that b2 d2 nearly cancels it.
         const auto magnitude = static_cast<double>(LogUniform(r, 1e-3, 1e6));
         const auto v = [&](double scale) { return SignedValue(r, scale); };
         RandomStep step{Plant(1.0f, 1.0f, 1.0f, 1.0f, 1, 1),
                         {v(1), v(static_cast<double>(LogUniform(r, 1e-12, 1e-4))), 0.0f},
                         {v(1), 0.0f, 0.0f, v(magnitude), v(magnitude), 0.0f, 0.5f, 0.0f},
                         true};
         const auto x = static_cast<double>(step.state.x);
         const auto xp1 = static_cast<double>(step.state.xp1);
         const auto xp2 = static_cast<double>(step.state.xp2);
         const auto d1 = static_cast<double>(static_cast<float>(x - xp1));
         const auto d2 = static_cast<double>(static_cast<float>((x - 2.0 * xp1) + xp2));
         const auto b1 = static_cast<double>(step.parameters.b1);
         step.parameters.b2 = static_cast<float>(((1.0 - x) - b1 * d1) / d2);
         return step;
     }},
};

TEST(FastRunsTest, LaneStepsFromRandomStatesAgreeWhenCertain) {
    std::mt19937_64 random(7);
    for (const RandomStepFamily& family : kRandomStepFamilies) {
        SCOPED_TRACE(family.name);
        std::uint64_t certain_steps = 0;
        for (int draw = 0; draw < 10000; ++draw) {
            const RandomStep step = family.draw(random);
            lanes::LaneState extended = step.state;
            if (!lanes::ExtendedStep(step.settings, step.parameters, step.update, extended)) {
                continue;
            }
            lanes::LaneState in_lanes = step.state;
            if (!lanes::LaneStep(step.settings, step.parameters, step.update, false, in_lanes)) {
                continue;
            }
            ++certain_steps;
            SCOPED_TRACE("draw " + std::to_string(draw));
            ASSERT_EQ(Bits(in_lanes.x), Bits(extended.x));
            ASSERT_EQ(Bits(in_lanes.x_d), Bits(extended.x_d));
            ASSERT_EQ(Bits(in_lanes.x_dd), Bits(extended.x_dd));
            ASSERT_EQ(Bits(in_lanes.u), Bits(extended.u));
            ASSERT_EQ(Bits(in_lanes.s), Bits(extended.s));
            ASSERT_EQ(Bits(in_lanes.umax), Bits(extended.umax));
        }
        // Many steps are certain; otherwise this would test little.
        EXPECT_GT(certain_steps, 2000u);
    }
}

/// Sets the SIMD unit to flush subnormals to zero for the test's scope.
class FlushToZero {
public:
    FlushToZero() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }

    ~FlushToZero() { _mm_setcsr(saved_); }

    FlushToZero(const FlushToZero&) = delete;
    FlushToZero& operator=(const FlushToZero&) = delete;

private:
    unsigned saved_;
};

TEST(FastRunsTest, LeavesRunsToTheReferenceWhenTheSimdUnitFlushesSubnormals) {
    // alfa^3 dt drives x'': with alfa near 1e-14 every state is a subnormal float.
    const ModelSettings settings = Plant(1.0f, 1e4f, 0.5f, 0.05f, 10, 2.0f);
    const std::vector<float> alfas = {1e-14f, 1.5e-14f, 2e-14f, 3e-14f};
    const FastRunStats before = ThisThreadFastRunStats();
    {
        const FlushToZero flush;
        ExpectSameAsReference(settings, alfas);
    }
    EXPECT_EQ(ThisThreadFastRunStats().reference_runs, before.reference_runs + alfas.size());
    // Without the flush the lanes take them, and agree as well.
    ExpectSameAsReference(settings, alfas);
}

TEST(FastRunsTest, LeavesEveryRunCancelledOnceCancelled) {
    const ModelSettings settings = Plant(1.0f, 0.1f, 0.5f, 0.05f, 10, 10.0f);
    const std::vector<float> alfas = {1.0f, 2.0f, 3.0f};
    std::vector<RunOutcome> outcomes(alfas.size());
    for (RunOutcome& outcome : outcomes) {
        outcome.kind = RunOutcome::Kind::kCompleted;
    }
    const std::atomic<bool> cancel{true};
    ComputeRunOutcomes(settings, alfas, outcomes, &cancel);
    for (std::size_t i = 0; i < alfas.size(); ++i) {
        EXPECT_EQ(outcomes[i].kind, RunOutcome::Kind::kCancelled);
        EXPECT_EQ(outcomes[i].alfa, alfas[i]);
    }
}

TEST(FastRunsTest, LeavesRunsPastTheSweepsEndCancelledWhenOnlyThoseUpToItAreWanted) {
    // The worked plant: the run for 7.5 fails, so a sweep never looks at the ones after it.
    const ModelSettings settings = Plant(1.0f, 0.1f, 0.5f, 0.05f, 10, 10.0f);
    const std::vector<float> alfas = {7.0f, 7.5f, 8.0f, 2.0f};
    std::vector<RunOutcome> outcomes(alfas.size());
    ComputeRunOutcomes(settings, alfas, outcomes, nullptr, RunsWanted::kUpToSweepEnd);
    ExpectSameOutcome(outcomes[0], ReferenceOutcome(settings, alfas[0]));
    ExpectSameOutcome(outcomes[1], ReferenceOutcome(settings, alfas[1]));
    EXPECT_EQ(outcomes[1].kind, RunOutcome::Kind::kDiverged);
    for (std::size_t i = 2; i < alfas.size(); ++i) {
        EXPECT_EQ(outcomes[i].kind, RunOutcome::Kind::kCancelled);
        EXPECT_EQ(outcomes[i].alfa, alfas[i]);
    }
}

}  // namespace
}  // namespace modal
