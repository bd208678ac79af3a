#include "engine/analysis/plant_loop.h"

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <array>
#include <cfenv>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <optional>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "engine/analysis/crossings.h"
#include "engine/analysis/margins.h"
#include "engine/analysis/plant_error.h"
#include "engine/analysis/pole_crossing.h"
#include "engine/analysis/schur_lanes.h"
#include "tests/engine/analysis/plants.h"

namespace modal::testing {
namespace {

constexpr std::size_t kU = kLoopStateSize - 1;

/// The largest |a - b| over the coefficients, relative to the largest of `b`.
double RelativeDifference(const LoopPolynomial& a, const LoopPolynomial& b) {
    double size = 0.0;
    double difference = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        size = std::max(size, std::fabs(b[i]));
        difference = std::max(difference, std::fabs(a[i] - b[i]));
    }
    return difference / size;
}

struct LoopCase {
    const char* name;
    ModelSettings plant;
    float alfa;
    PlantScale scale;
};

const std::vector<LoopCase>& Loops() {
    static const std::vector<LoopCase> loops = {
        {"the worked example", WorkedPlant(), 5.0f, {}},
        {"a plant off the settings'", WorkedPlant(), 3.0f, {0.3, 1.7, 1.2}},
        {"a tiny Ku", Plant(1e-30f, 0.1f, 0.5f, 0.05f, 10), 5.0f, {1.4, 0.6, 0.8}},
        {"a huge Ku", Plant(1e30f, 0.1f, 0.5f, 0.05f, 10), 5.0f, {0.6, 1.4, 1.1}},
        {"a slow plant", Plant(2.0f, 5.0f, 3.0f, 0.5f, 20), 0.3f, {1.2, 0.9, 1.0}},
        {"a fast plant", Plant(0.5f, 0.001f, 0.05f, 0.001f, 10), 80.0f, {0.9, 1.1, 1.3}},
        {"factor 1", Plant(1.0f, 0.1f, 0.5f, 0.05f, 1), 5.0f, {1.1, 0.9, 1.0}},
        {"a1 = 0", Plant(1.0f, 0.1f, 0.0f, 0.05f, 10), 5.0f, {1.0, 1.0, 1.0}},
    };
    return loops;
}

TEST(PlantLoopTest, SplitsTheLoopPolynomialByTheController) {
    // The plant's share, worked out once, and any controller's row: the polynomial of the map
    // that controller makes.
    for (const LoopCase& c : Loops()) {
        SCOPED_TRACE(c.name);
        const ControllerParameters controller = Synthesised(c.plant, c.alfa);
        const std::optional<PlantPolynomials> polynomials = PlantPolynomialsOf(c.plant, c.scale);
        const std::optional<LoopMap> map = SampledLoopMap(c.plant, controller, c.scale);
        ASSERT_TRUE(polynomials && map);
        const GainPolynomial split = polynomials->Under(controller);
        const GainPolynomial direct = GainPolynomialOf(BalancedLoopMap(*map), kU);
        EXPECT_LT(RelativeDifference(split.fixed, direct.fixed), 1e-12);
        EXPECT_LT(RelativeDifference(split.per_gain, direct.per_gain), 1e-11);
        // A loop's map always has the pole 0: the test leaves the constant term out.
        EXPECT_LT(std::fabs(split.At(1.0)[0]), 1e-12);
    }
}

TEST(PlantLoopTest, ShiftsThePolynomialToTheNeighbourhoodOfOne) {
    for (const LoopCase& c : Loops()) {
        SCOPED_TRACE(c.name);
        const ControllerParameters controller = Synthesised(c.plant, c.alfa);
        const std::optional<PlantPolynomials> in_z = PlantPolynomialsOf(c.plant, c.scale);
        const std::optional<PlantPolynomials> in_w =
            PlantPolynomialsOf(c.plant, c.scale, PolynomialVariable::kShifted);
        ASSERT_TRUE(in_z && in_w);
        // p(z) and q(z - 1) agree wherever they are evaluated.
        for (const double theta : {0.01, 0.7, 2.0, 3.1}) {
            const std::complex<double> z = std::polar(1.0, theta);
            const auto value = [](const LoopPolynomial& p, std::complex<double> x) {
                std::complex<double> sum = 0.0;
                for (std::size_t i = p.size(); i-- > 0;) {
                    sum = sum * x + p[i];
                }
                return sum;
            };
            const LoopPolynomial closed_z = in_z->Under(controller).At(1.0);
            const LoopPolynomial closed_w = in_w->Under(controller).At(1.0);
            const std::complex<double> by_z = value(closed_z, z);
            const std::complex<double> by_w = value(closed_w, z - 1.0);
            EXPECT_LT(std::abs(by_z - by_w), 1e-9 * (1.0 + std::abs(by_z))) << theta;
        }
    }
}

/// Whether every root of the reduced polynomial lies within `radius`, by its companion
/// matrix's eigenvalues.
bool StableByRoots(const std::array<double, kReducedCoefficients>& q, double radius) {
    Eigen::Matrix<double, 5, 5> companion = Eigen::Matrix<double, 5, 5>::Zero();
    for (int i = 0; i < 5; ++i) {
        companion(i, 4) = -q[static_cast<std::size_t>(i)] / q[5];
        if (i > 0) {
            companion(i, i - 1) = 1.0;
        }
    }
    const Eigen::EigenSolver<Eigen::Matrix<double, 5, 5>> solver(companion, false);
    for (int i = 0; i < 5; ++i) {
        if (std::abs(solver.eigenvalues()(i)) >= radius) {
            return false;
        }
    }
    return true;
}

TEST(SchurLanesTest, JudgesEveryLaneAsItsRootsDo) {
    // Random monic polynomials with roots about the unit circle, in every lane count a block
    // can have, under several gains and radii: each lane's bit is what its roots say, unless a
    // root lies within rounding of the circle.
    std::uint32_t seed = 2024;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
    };
    for (int trial = 0; trial < 40; ++trial) {
        LanePlants block;
        std::array<ReducedParts, kPlantLanes> lanes{};
        for (std::size_t lane = 0; lane < kPlantLanes; ++lane) {
            // (z - r1)...(z - r5) with real and complex roots up to 1.15 in modulus.
            std::array<std::complex<double>, 5> roots{};
            for (std::size_t i = 0; i < 5; i += 2) {
                const double modulus = 1.15 * next();
                const double angle = std::numbers::pi * next();
                roots[i] = std::polar(modulus, angle);
                if (i + 1 < 5) {
                    roots[i + 1] = std::conj(roots[i]);
                } else {
                    roots[i] = roots[i].real();
                }
            }
            std::array<std::complex<double>, 6> p{};
            p[0] = 1.0;
            for (std::size_t i = 0; i < 5; ++i) {
                for (std::size_t j = i + 1; j-- > 0;) {
                    p[j + 1] += p[j];
                    p[j] *= -roots[i];
                }
                // p now holds the product's coefficients from z^0, shifted: normalise below.
            }
            // The controller's share: a random polynomial of lower degree.
            for (std::size_t i = 0; i < kReducedCoefficients; ++i) {
                lanes[lane][0][i] = p[i].real();
                block.coefficients[0][i][lane] = p[i].real();
                for (std::size_t part = 1; part < 4; ++part) {
                    const double share = i < kReducedDegree ? 0.2 * (next() - 0.5) : 0.0;
                    lanes[lane][part][i] = share;
                    block.coefficients[part][i][lane] = share;
                }
            }
        }
        const LaneController controller{0.7, 0.3, -0.2};
        const std::array<double, 3> gains = {0.5, 1.0, 1.7};
        for (const double radius : {1.0, 0.999, 1.001}) {
            for (const std::size_t plants :
                 {std::size_t{1}, std::size_t{5}, std::size_t{8}, std::size_t{9}, kPlantLanes}) {
                std::array<std::uint32_t, 3> stable{};
                StableInLanes(block, plants, controller, gains, radius, stable);
                for (std::size_t g = 0; g < gains.size(); ++g) {
                    for (std::size_t lane = 0; lane < kPlantLanes; ++lane) {
                        const bool bit = ((stable[g] >> lane) & 1u) != 0;
                        if (lane >= plants) {
                            EXPECT_FALSE(bit) << "a lane beyond the block's plants";
                            continue;
                        }
                        const ReducedPolynomial q =
                            Combined(lanes[lane], controller, gains[g], radius);
                        EXPECT_EQ(ReducedSchurStable(q), bit) << trial << " " << lane;
                        if (StableByRoots(q, 1.0 - 1e-9) == StableByRoots(q, 1.0 + 1e-9)) {
                            EXPECT_EQ(bit, StableByRoots(q, 1.0)) << trial << " " << lane;
                        }
                    }
                }
            }
        }
    }
}

TEST(SchurLanesTest, SaysUnstableWhereTheRecursionOverflows) {
    // Coefficients so large that their squares' squares leave double: never "stable".
    std::array<double, kReducedCoefficients> huge = {0.5, 1e80, -1e80, 1e80, -1e80, 1.0};
    EXPECT_FALSE(ReducedSchurStable(huge));
    std::array<double, kReducedCoefficients> nan = {0.1, std::nan(""), 0.0, 0.0, 0.0, 1.0};
    EXPECT_FALSE(ReducedSchurStable(nan));
    // The overflow's flags are this test's own: the synthesis of the next would report them.
    std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(CrossingsTest, FindsWhereTheOpenLoopCrossesBothCircles) {
    // Against a fine scan of L over the circle: the phase crossovers (L real and negative) and
    // the gain crossovers (|L| = 1) of each loop, none missing and none extra.
    for (const LoopCase& c : Loops()) {
        SCOPED_TRACE(c.name);
        const ControllerParameters controller = Synthesised(c.plant, c.alfa);
        const std::optional<PlantPolynomials> in_w =
            PlantPolynomialsOf(c.plant, c.scale, PolynomialVariable::kShifted);
        ASSERT_TRUE(in_w);
        const GainPolynomial loop = in_w->Under(controller);
        const LoopCrossings crossings = CrossingsOf(loop.fixed, loop.per_gain);
        const auto at = [&](double theta) { return OpenLoopAt(loop.fixed, loop.per_gain, theta); };
        std::vector<double> phase;
        std::vector<double> gain;
        constexpr int kPoints = 200000;
        std::complex<double> previous = at(1e-6);
        for (int k = 1; k <= kPoints; ++k) {
            const double theta =
                1e-6 * std::pow(std::numbers::pi / 1e-6, static_cast<double>(k) / kPoints);
            const std::complex<double> value = at(theta);
            if ((value.imag() > 0.0) != (previous.imag() > 0.0) && value.real() < 0.0 &&
                previous.real() < 0.0) {
                phase.push_back(theta);
            }
            if ((std::abs(value) > 1.0) != (std::abs(previous) > 1.0)) {
                gain.push_back(theta);
            }
            previous = value;
        }
        const auto expect_near = [](const std::vector<double>& found,
                                    const std::vector<double>& scanned) {
            std::ostringstream text;
            for (const double theta : found) {
                text << ' ' << theta;
            }
            text << " /";
            for (const double theta : scanned) {
                text << ' ' << theta;
            }
            ASSERT_EQ(found.size(), scanned.size()) << text.str();
            for (std::size_t i = 0; i < found.size(); ++i) {
                EXPECT_NEAR(found[i], scanned[i], 1e-4 * scanned[i]);
            }
        };
        // L(-1) is real: the scan's last step meets a crossover at π only by its rounding.
        std::vector<double> phase_found = crossings.phase;
        const auto at_nyquist = [](double theta) { return theta > std::numbers::pi - 1e-3; };
        std::erase_if(phase_found, at_nyquist);
        std::erase_if(phase, at_nyquist);
        expect_near(phase_found, phase);
        expect_near(crossings.gain, gain);
        for (const double theta : crossings.gain) {
            EXPECT_NEAR(std::abs(at(theta)), 1.0, 1e-9);
        }
        for (const double theta : crossings.phase) {
            const std::complex<double> value = at(theta);
            EXPECT_LT(value.real(), 0.0);
            EXPECT_LT(std::fabs(value.imag()), 1e-9 * std::abs(value));
        }
    }
}

TEST(PlantErrorSearchTest, GivesEachControllerTheSameFigureWhateverCameBefore) {
    // The plants' nodes are worked out as far as the searches ask, in any order; each figure is
    // its own controller's.
    const ModelSettings plant = WorkedPlant();
    const std::vector<float> alfas = {6.5f, 2.0f, 5.0f, 1.0f, 3.0f};
    std::vector<BoxFailure> alone;
    for (const float alfa : alfas) {
        alone.push_back(PlantErrorSearch(plant).FailureOf(Synthesised(plant, alfa), {}));
    }
    const PlantErrorSearch shared(plant);
    for (std::size_t i = 0; i < alfas.size(); ++i) {
        const BoxFailure failure = shared.FailureOf(Synthesised(plant, alfas[i]), {});
        EXPECT_EQ(failure.error, alone[i].error) << alfas[i];
        ASSERT_EQ(failure.worst.has_value(), alone[i].worst.has_value());
        if (failure.worst) {
            EXPECT_EQ(failure.worst->a2, alone[i].worst->a2);
            EXPECT_EQ(failure.worst->a1, alone[i].worst->a1);
            EXPECT_EQ(failure.worst->Ku, alone[i].worst->Ku);
        }
    }
}

}  // namespace
}  // namespace modal::testing
