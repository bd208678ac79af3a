#pragma once

#include <array>
#include <complex>
#include <vector>

#include "engine/analysis/sampled_loop.h"

namespace modal {

/// A loop polynomial in w = z - 1, constant term first: the loop's poles crowd about z = 1 when
/// it samples fast, and there a polynomial in z would lose its digits in the difference of
/// nearly equal terms.
using ShiftedPolynomial = std::array<double, kLoopStateSize + 1>;

/// Where on the unit circle z = e^{jθ}, θ in (0, π], the open loop L = per_gain / opened (both
/// in w) has a property: found as the positive roots of real polynomials in tan^2(θ/2), which
/// the bilinear map z = (1 + js) / (1 - js) makes of L's numerator and denominator.
struct LoopCrossings {
    /// θ where L is real and negative, arg L = -180°, ascending.
    std::vector<double> phase;
    /// θ where |L| = 1, ascending.
    std::vector<double> gain;
};

LoopCrossings CrossingsOf(const ShiftedPolynomial& opened, const ShiftedPolynomial& per_gain);

/// L(e^{jθ}) = per_gain / opened, with e^{jθ} - 1 worked out without cos θ's cancellation.
std::complex<double> OpenLoopAt(const ShiftedPolynomial& opened, const ShiftedPolynomial& per_gain,
                                double theta);

}  // namespace modal
