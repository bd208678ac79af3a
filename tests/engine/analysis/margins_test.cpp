/*
 * Checks the stability margins of a sampled control loop against figures obtained in other ways. A
 * plant and a controller, usually one made by Synthesised, go to MarginsOf; its result is then
 * held against fixed sentences, a separate scan over the loop gain, the open loop's value at the
 * crossover, or the spectral radius on altered plants. A radius below 1 means stable and a radius
 * of 1 is the edge, so the worst plant reported must land on 1. The tests keep no state between
 * them, and the scattered plants come from a fixed seed, so a failure repeats.
 */
#include "engine/analysis/margins.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/analysis/analysis_text.h"
#include "tests/engine/analysis/plants.h"

namespace modal::testing {
namespace {

// Turns a gain ratio into decibels, so 10 becomes 20 dB; an absent gain stays absent instead of
// reaching the logarithm.
std::optional<double> Db(const std::optional<double>& gain) {
    return gain ? std::optional<double>(20.0 * std::log10(*gain)) : std::nullopt;
}

/// The gain margins by the spectral radius alone: the loop gain scanned from 1 outwards in steps
/// of 0.04 dB until ρ reaches 1, then bisected to 1e-12. A second computation beside the
/// margins' own, which reads them off L's phase crossovers.
struct RadiusGains {
    // Both are plain ratios, not decibels: above 1 here and below 1 in the other. Empty means that
    // the scan passed its limit without meeting instability.
    std::optional<double> upper;
    std::optional<double> lower;
};

// The loop must be stable at gain 1: the scan takes that for granted and never evaluates it, so
// callers leave unstable loops out first.
RadiusGains GainsByRadius(const OpenLoop& loop) {
    const auto first_unstable = [&loop](double ratio, double limit) -> std::optional<double> {
        double stable = 1.0;
        // The ratio sets the direction: above 1 the scan climbs to the limit, below 1 it descends
        // to it. The last step may overshoot the limit by less than one ratio.
        while (ratio > 1.0 ? stable < limit : stable > limit) {
            const double next = stable * ratio;
            if (loop.RadiusAt(next) >= 1.0) {
                // Here low is the stable end and high the unstable one, whatever their order in
                // size. Scanning downwards, high is the smaller number, hence the absolute value
                // in the loop's condition.
                double low = stable;
                double high = next;
                while (std::fabs(high / low - 1.0) > 1e-12) {
                    // The geometric mean halves the bracket in decibels, which suits both
                    // directions. A bracket one step wide, about 0.0046, needs some 33 halvings to
                    // reach 1e-12.
                    const double middle = std::sqrt(low * high);
                    (loop.RadiusAt(middle) >= 1.0 ? high : low) = middle;
                }
                return std::sqrt(low * high);
            }
            stable = next;
        }
        return std::nullopt;
    };
    constexpr double kRatio = 1.0046;  // 0.04 dB
    return {first_unstable(kRatio, kMarginGainLimit),
            first_unstable(1.0 / kRatio, 1.0 / kMarginGainLimit)};
}

/// The plant's coefficients relative to the settings': the largest |coefficient / nominal - 1|.
double RelativeDistance(const ModelSettings& settings, const PlantCoefficients& plant) {
    // For a nominal of 2, a value of 1.5 gives |0.75 - 1| = 0.25. A zero nominal has no relative
    // distance and counts as 0, which avoids a division by zero.
    const auto relative = [](double value, float nominal) {
        return nominal == 0.0f ? 0.0 : std::fabs(value / static_cast<double>(nominal) - 1.0);
    };
    return std::max({relative(plant.a2, settings.a2), relative(plant.a1, settings.a1),
                     relative(plant.Ku, settings.Ku)});
}

TEST(MarginsTest, ReproducesTheWorkedExamplesTable) {
    struct Case {
        float alfa;
        const char* line;
    };

    const Case cases[] = {
        {3.0f,
         "Запасы устойчивости: по усилению +14.3 дБ / —, по фазе 85.8° на частоте 0.654 Гц, по "
         "запаздыванию 0.364 сек, допустимая погрешность объекта ±66.6 %"},
        {5.0f,
         "Запасы устойчивости: по усилению +5.1 дБ / —, по фазе 32.7° на частоте 1.866 Гц, по "
         "запаздыванию 0.049 сек, допустимая погрешность объекта ±28.4 %"},
        {6.5f,
         "Запасы устойчивости: по усилению +1.0 дБ / —, по фазе 6.8° на частоте 2.671 Гц, по "
         "запаздыванию 0.007 сек, допустимая погрешность объекта ±5.8 %"},
    };
    const ModelSettings plant = WorkedPlant();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alfa);
        const ControllerParameters controller = Synthesised(plant, c.alfa);
        const std::optional<LoopMargins> margins = MarginsOf(plant, controller);
        ASSERT_TRUE(margins);
        // Compares the whole sentence, so a change in wording, rounding or units fails here as
        // surely as a change in the figures.
        EXPECT_EQ(MarginsText(margins), c.line);
        // The plant on the edge of the box is where the loop fails, and it is on the box.
        ASSERT_TRUE(margins->worst_plant);
        const std::optional<double> radius =
            RadiusOnPlant(plant, controller, *margins->worst_plant);
        ASSERT_TRUE(radius);
        EXPECT_NEAR(*radius, 1.0, 1e-6);
        // The margin is in percent and the distance a fraction: ±28.4 % means that the coefficient
        // moved furthest is off by about 0.284 of its nominal value.
        EXPECT_NEAR(RelativeDistance(plant, *margins->worst_plant),
                    margins->plant_error_percent / 100.0, 1e-12);
    }
}

TEST(MarginsTest, AgreesWithItselfOnATableOfPlants) {
    struct Case {
        const char* name;
        ModelSettings plant;
        float alfa;
        bool stable;
    };

    const Case cases[] = {
        {"the worked example", WorkedPlant(), 5.0f, true},
        {"a slow plant", Plant(2.0f, 5.0f, 3.0f, 0.5f, 20), 0.3f, true},
        {"a fast plant", Plant(0.5f, 0.001f, 0.05f, 0.001f, 10), 80.0f, true},
        // Undamped: the loop fails for a small gain too.
        {"a1 = 0", Plant(1.0f, 0.1f, 0.0f, 0.05f, 10), 5.0f, true},
        {"unstable at nominal", WorkedPlant(), 7.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ControllerParameters controller = Synthesised(c.plant, c.alfa);
        const std::optional<LoopMargins> margins = MarginsOf(c.plant, controller);
        const std::optional<OpenLoop> loop = OpenLoop::Of(c.plant, controller);
        ASSERT_TRUE(margins);
        ASSERT_TRUE(loop);
        // Fatal on purpose: the branch below follows the table's flag, and the checks after it
        // read figures that only a stable loop has.
        ASSERT_EQ(margins->stable, c.stable);
        // The direction is given in the order a2, a1, Ku, so only the last moves here. It is
        // worked out before the unstable case leaves the loop, because that case expects an error
        // of 0 from it.
        const double along_ku_up = PlantErrorAlong(c.plant, controller, {0.0, 0.0, 1.0});
        const double along_ku_down = PlantErrorAlong(c.plant, controller, {0.0, 0.0, -1.0});
        if (!c.stable) {
            // Tests presence, not value: an optional holding 0.0 would count as a figure and fail.
            EXPECT_FALSE(margins->gain_upper_db || margins->gain_lower_db || margins->phase_deg ||
                         margins->crossover_hz || margins->delay_s || margins->worst_plant);
            EXPECT_EQ(margins->plant_error_percent, 0.0);
            EXPECT_EQ(along_ku_up, 0.0);
            EXPECT_EQ(MarginsText(margins),
                      "Запасы устойчивости: замкнутая система неустойчива, запасов нет");
            continue;
        }

        // The gain margins from L's phase crossovers and by bisection of ρ.
        const RadiusGains gains = GainsByRadius(*loop);
        // The two methods must also agree on whether a margin exists at all. Stopping here on a
        // mismatch keeps the dereferences below from reading an empty optional.
        ASSERT_EQ(margins->gain_upper_db.has_value(), gains.upper.has_value());
        ASSERT_EQ(margins->gain_lower_db.has_value(), gains.lower.has_value());
        if (gains.upper) {
            EXPECT_NEAR(*margins->gain_upper_db, *Db(gains.upper), 1e-6);
        }
        if (gains.lower) {
            EXPECT_NEAR(*margins->gain_lower_db, *Db(gains.lower), 1e-6);
        }

        // The plant error along Ku alone is the gain margins'.
        const double upper = margins->gain_upper_db
                                 ? std::pow(10.0, *margins->gain_upper_db / 20.0) - 1.0
                                 : kPlantErrorCap;
        // Decibels go back to a fraction of Ku: +6 dB lets it grow by about 0.995, while -6 dB
        // lets it fall by about 0.499. Where there is no margin, the cap stands in, as the search
        // goes no further.
        const double lower = margins->gain_lower_db
                                 ? 1.0 - std::pow(10.0, *margins->gain_lower_db / 20.0)
                                 : kPlantErrorCap;
        EXPECT_NEAR(along_ku_up, std::min(upper, kPlantErrorCap), 1e-9);
        EXPECT_NEAR(along_ku_down, std::min(lower, kPlantErrorCap), 1e-9);
        // The box moves all three coefficients at once and so contains the moves of Ku alone; its
        // tolerance can be no larger than either of theirs.
        EXPECT_LE(margins->plant_error_percent,
                  100.0 * std::min(along_ku_up, along_ku_down) + 1e-9);

        // The phase margin is read where |L| = 1.
        ASSERT_TRUE(margins->phase_deg && margins->crossover_hz && margins->delay_s);
        // The angle turned per sample, in radians: 1.5 Hz with a part of 0.05 gives about 0.471.
        const double theta =
            *margins->crossover_hz * 2.0 * std::numbers::pi * static_cast<double>(c.plant.part);
        const std::complex<double> at_crossover = loop->At(theta);
        EXPECT_NEAR(std::abs(at_crossover), 1.0, 1e-9);
        EXPECT_NEAR(*margins->phase_deg, 180.0 + std::arg(at_crossover) * 180.0 / std::numbers::pi,
                    1e-6);
        // The phase margin in radians over the angular frequency: 32.7° at 1.866 Hz is 0.571 /
        // 11.72, about 0.049 s. This is an upper bound, not an equality, since a loop with several
        // gain crossovers may allow less delay at another of them.
        EXPECT_LE(*margins->delay_s, std::max(*margins->phase_deg, 0.0) * std::numbers::pi / 180.0 /
                                             (theta / static_cast<double>(c.plant.part)) +
                                         1e-12);

        // Never overstated: plants scattered through the box just inside it are all stable.
        const double error = margins->plant_error_percent / 100.0 * (1.0 - 1e-6);
        std::uint32_t seed = 12345;
        // A linear congruential generator that relies on unsigned wrap-around. Its upper 24 bits
        // are scaled to [0, 1) and then to [-1, 1), so a draw of 2^23 gives 0.
        const auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
        };
        for (int i = 0; i < 200; ++i) {
            // A braced list is evaluated left to right, so the three draws go to a2, a1 and Ku in
            // the same order with every compiler. An a1 of 0 stays 0 whatever is drawn.
            const PlantCoefficients inside{
                static_cast<double>(c.plant.a2) * (1.0 + error * next()),
                static_cast<double>(c.plant.a1) * (1.0 + error * next()),
                static_cast<double>(c.plant.Ku) * (1.0 + error * next())};
            const std::optional<double> radius = RadiusOnPlant(c.plant, controller, inside);
            ASSERT_TRUE(radius);
            EXPECT_LT(*radius, 1.0) << inside.a2 << " " << inside.a1 << " " << inside.Ku;
        }
        if (margins->worst_plant) {
            EXPECT_NEAR(*RadiusOnPlant(c.plant, controller, *margins->worst_plant), 1.0, 1e-6);
        } else {
            // No worst plant means that the search reached the cap without a failure, so the
            // figure must be exactly the cap.
            EXPECT_EQ(margins->plant_error_percent, 100.0 * kPlantErrorCap);
        }
    }
}

TEST(MarginsTest, AreTheSameForAnyKu) {
    // The controller cancels Ku: its size only rescales u.
    const ModelSettings reference_plant = WorkedPlant();
    const std::optional<LoopMargins> reference =
        MarginsOf(reference_plant, Synthesised(reference_plant, 5.0f));
    ASSERT_TRUE(reference && reference->stable && reference->worst_plant);
    // A fatal assertion inside the lambda leaves only the lambda, so the remaining figures are
    // still compared. The tolerance is relative; a wanted value of 0 would have to be met exactly.
    const auto expect_same = [](const std::optional<double>& value,
                                const std::optional<double>& want) {
        ASSERT_EQ(value.has_value(), want.has_value());
        if (want) {
            EXPECT_NEAR(*value, *want, 1e-6 * std::fabs(*want));
        }
    };
    for (const float ku : {1e-30f, 1e-10f, 1e10f, 1e30f}) {
        SCOPED_TRACE(ku);
        ModelSettings plant = WorkedPlant();
        plant.Ku = ku;
        const std::optional<LoopMargins> margins = MarginsOf(plant, Synthesised(plant, 5.0f));
        ASSERT_TRUE(margins && margins->stable && margins->worst_plant);
        expect_same(margins->gain_upper_db, reference->gain_upper_db);
        expect_same(margins->gain_lower_db, reference->gain_lower_db);
        expect_same(margins->phase_deg, reference->phase_deg);
        expect_same(margins->crossover_hz, reference->crossover_hz);
        expect_same(margins->delay_s, reference->delay_s);
        expect_same(margins->plant_error_percent, reference->plant_error_percent);
        // Dividing by ku leaves the factor by which the worst plant scales its gain. Comparing
        // that with the reference's Ku directly requires the reference plant's own Ku to be 1.
        expect_same(margins->worst_plant->Ku / static_cast<double>(ku), reference->worst_plant->Ku);
    }
}

TEST(MarginsTest, KeepsTheToleranceOfALoopThatSamplesFarFasterThanItsPlant) {
    // Every pole crowds about z = 1, where the polynomials' roots are known only to some 1e-5:
    // the eigenvalues must decide there, or the box seems to fail at once.
    const ModelSettings plant = Plant(1.0f, 0.1f, 0.5f, 1e-6f, 10);
    const std::optional<LoopMargins> margins = MarginsOf(plant, Synthesised(plant, 5.0f));
    ASSERT_TRUE(margins && margins->stable);
    // A floor, not an exact figure: it is there to catch a tolerance that collapses towards zero.
    EXPECT_GT(margins->plant_error_percent, 80.0);
    EXPECT_NEAR(*margins->gain_upper_db, 100.9, 0.1);
}

TEST(MarginsTest, GivesFiguresOrNothingForBadPlants) {
    struct Case {
        const char* name;
        ModelSettings plant;
        // When empty, the controller is used as given, which lets a row set gains that no
        // synthesis has to produce.
        std::optional<float> alfa;  ///< or the controller below
        ControllerParameters controller;
    };

    const float huge = std::numeric_limits<float>::max();
    const Case cases[] = {
        {"a1 = 0", Plant(1.0f, 0.1f, 0.0f, 0.05f, 10), 3.0f, {}},
        {"negative Ku", Plant(-1.0f, 0.1f, 0.5f, 0.05f, 10), 5.0f, {}},
        {"negative a1", Plant(1.0f, 0.1f, -0.5f, 0.05f, 10), 5.0f, {}},
        {"negative a2", Plant(1.0f, -0.1f, 0.5f, 0.05f, 10), 5.0f, {}},
        {"factor 1", Plant(1.0f, 0.1f, 0.5f, 0.05f, 1), 5.0f, {}},
        {"the largest factor", Plant(1.0f, 0.1f, 0.5f, 0.05f, 2147483647), 5.0f, {}},
        {"part far beyond the plant", Plant(1.0f, 0.1f, 0.5f, 1000.0f, 10), 5.0f, {}},
        {"part far below the plant", Plant(1.0f, 0.1f, 0.5f, 1e-30f, 10), 5.0f, {}},
        {"a tiny alfa", WorkedPlant(), 0.01f, {}},
        {"a huge alfa", WorkedPlant(), 1e12f, {}},
        {"a controller at the float's range", WorkedPlant(), std::nullopt, {huge, huge, -huge}},
        {"unstable at nominal", WorkedPlant(), 7.5f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ControllerParameters controller =
            c.alfa ? Synthesised(c.plant, *c.alfa) : c.controller;
        // Floating-point flags are sticky, so they are cleared after the synthesis; otherwise
        // whatever it raised would be charged to the two calls below.
        std::feclearexcept(FE_ALL_EXCEPT);
        const std::optional<LoopMargins> margins = MarginsOf(c.plant, controller);
        const std::vector<FrequencyPoint> response = FrequencyResponseOf(c.plant, controller);
        // The set includes the inexact flag, which ordinary rounding raises. Expecting none
        // therefore demands that both calls leave the caller's flags as they found them, not
        // merely that they avoid overflow.
        EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
        const std::string text = MarginsText(margins);
        EXPECT_EQ(text.find("nan"), std::string::npos) << text;
        EXPECT_EQ(text.find("inf"), std::string::npos) << text;
        for (const FrequencyPoint& point : response) {
            EXPECT_TRUE(std::isfinite(point.hz) && std::isfinite(point.magnitude_db) &&
                        std::isfinite(point.phase_deg));
        }
        // Having no margins is an accepted answer for a bad plant; the checks above still apply to
        // it.
        if (!margins) {
            continue;
        }
        for (const std::optional<double>& figure :
             {margins->gain_upper_db, margins->gain_lower_db, margins->phase_deg,
              margins->crossover_hz, margins->delay_s}) {
            EXPECT_TRUE(!figure || std::isfinite(*figure));
            // An unstable loop must carry none of these figures.
            EXPECT_TRUE(margins->stable || !figure);
        }
        EXPECT_GE(margins->plant_error_percent, 0.0);
        EXPECT_LE(margins->plant_error_percent, 100.0 * kPlantErrorCap);
        if (margins->worst_plant) {
            EXPECT_NEAR(*RadiusOnPlant(c.plant, controller, *margins->worst_plant), 1.0, 1e-6);
        }
    }
}

}  // namespace
}  // namespace modal::testing
