#pragma once

#include <array>
#include <optional>

#include "engine/analysis/loop_polynomial.h"
#include "engine/analysis/sampled_loop.h"
#include "engine/core/model.h"

namespace modal {

/// The closed loop's characteristic polynomial on one plant, for every controller at once: the
/// determinant is affine in u's row (LoopParts), so it is the opened loop's polynomial plus
/// Ke (per_unit[0] + b1 per_unit[1] + b2 per_unit[2]), and the loop gain scales the latter.
/// A sweep's controllers differ, its plant does not: the plant's share is worked out once.
struct PlantPolynomials {
    LoopPolynomial opened{};
    std::array<LoopPolynomial, 3> per_unit{};

    /// The loop under `parameters`, as its gain g moves it.
    GainPolynomial Under(const ControllerParameters& parameters) const;
};

/// The variable of a loop's polynomial: z, or w = z - 1, in which the poles that crowd about
/// z = 1 when the loop samples fast keep their digits.
enum class PolynomialVariable { kZ, kShifted };

/// The polynomials of the loop of `settings`' plant scaled by `plant`; empty when the loop
/// cannot be analysed (see SampledLoopParts). Leaves the status flags as it found them.
std::optional<PlantPolynomials> PlantPolynomialsOf(
    const ModelSettings& settings, const PlantScale& plant,
    PolynomialVariable variable = PolynomialVariable::kZ);

}  // namespace modal
