#pragma once

#include <array>

#include "sampled_loop.h"

namespace modal {

/// The coefficients of a loop's characteristic polynomial, constant term first.
using LoopPolynomial = std::array<double, kLoopStateSize + 1>;

/// det(zI - map), through the map's Hessenberg form: a fraction of what its eigenvalues cost.
/// The roots of the coefficients so found move by about the cube root of double's precision
/// where the pole placement clusters them, as the eigenvalues do; a simple root, such as the one
/// a loop crosses the unit circle with, only by the rounding.
LoopPolynomial CharacteristicPolynomial(const LoopMap& map);

/// Whether every root of `p` lies strictly inside the unit circle, by the Schur-Cohn recursion.
bool SchurStable(LoopPolynomial p);

/// `p` with its roots divided by `radius`: SchurStable of it says whether they all lie within
/// `radius`.
LoopPolynomial RootsOver(LoopPolynomial p, double radius);

/// The closed loop's characteristic polynomial as the loop gain g moves it. g scales one row of
/// the map, and a determinant is affine in each row: det(zI - map_g) = fixed + g per_gain.
struct GainPolynomial {
    LoopPolynomial fixed{};     ///< the loop opened, g = 0
    LoopPolynomial per_gain{};  ///< what each unit of g adds

    LoopPolynomial At(double gain) const;
};

/// The gain polynomial of `map` with the loop gain on the state `row`.
GainPolynomial GainPolynomialOf(const LoopMap& map, std::size_t row);

}  // namespace modal
