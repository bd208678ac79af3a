#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace modal {

/// How many plants one block of LanePlants holds, side by side.
inline constexpr std::size_t kPlantLanes = 16;

/// The loop's characteristic polynomial divided by z: the loop's map always has the eigenvalue
/// 0 (an update leaves x and its sample xp1 equal), so the constant term is no root's and the
/// test of the other five leaves it out. Coefficients from z^0 up to the leading one.
inline constexpr std::size_t kReducedDegree = 5;
inline constexpr std::size_t kReducedCoefficients = kReducedDegree + 1;

/// Plants side by side, the coefficients of their polynomials one array of lanes each, as
/// PlantPolynomials splits them: `opened`, then the three shares of the controller's row. A
/// block is laid out so that the lanes' arithmetic reads it straight, without gathering.
struct alignas(64) LanePlants {
    /// coefficients[part][i][lane]: part 0 the opened loop, 1 to 3 per unit of Ke, Ke b1 and
    /// Ke b2; i the power of z in the reduced polynomial.
    std::array<std::array<std::array<double, kPlantLanes>, kReducedCoefficients>, 4> coefficients{};
};

/// A controller as the lanes combine it: its share of the polynomial is
/// Ke (part 1 + b1 part 2 + b2 part 3).
struct LaneController {
    double Ke = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
};

/// Whether every root of the loop's polynomial lies strictly within `radius`, for the first
/// `plants` lanes of `block` under `controller` with the loop gain times each of `gains`: bit
/// `lane` of stable[g] for gains[g]. The Schur-Cohn recursion, run side by side in the widest
/// SIMD lanes the processor has; the same operations on every processor, so the same answers.
/// A recursion that leaves the range of double says unstable.
void StableInLanes(const LanePlants& block, std::size_t plants, const LaneController& controller,
                   std::span<const double> gains, double radius, std::span<std::uint32_t> stable);

/// StableInLanes for one polynomial, coefficients from z^0 up: the same recursion, one lane,
/// the polynomial made monic first where it is not.
bool ReducedSchurStable(const std::array<double, kReducedCoefficients>& q);

/// The instruction set the lanes run in on this processor.
const char* SchurLanesTarget();

/// radius^(i - 5) for each power i of z: what the lanes scale a monic reduced polynomial's
/// coefficients by, so that it stays monic with its roots divided by `radius`.
inline std::array<double, kReducedCoefficients> MonicScales(double radius) {
    std::array<double, kReducedCoefficients> power{};
    power[0] = 1.0;
    for (std::size_t i = 1; i < kReducedCoefficients; ++i) {
        power[i] = power[i - 1] * radius;
    }
    const double lead = power[kReducedDegree];
    for (double& scale : power) {
        scale /= lead;
    }
    return power;
}

}  // namespace modal
