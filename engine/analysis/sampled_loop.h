#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <optional>

#include "engine/core/model.h"

namespace modal {

/// The sampled loop's state just after a controller update: x, x', x'', the two samples the
/// divided differences keep (xp1, the latest, and xp2) and the u held until the next update.
inline constexpr std::size_t kLoopStateSize = 6;

/// A linear map of the loop's state, row-major: the state after it is map[i][j] times the
/// state's j-th component, summed over j.
using LoopMap = std::array<std::array<double, kLoopStateSize>, kLoopStateSize>;

/// The loop's behaviour as its own sampling sees it: the eigenvalues of its one-period map,
/// largest modulus first.
///
/// The controller places the continuous poles at -alfa, but it acts only every `part` seconds,
/// through divided differences of the sampled output, and holds u in between: the loop that
/// runs has these poles instead. Its state decays when the spectral radius is below 1.
struct LoopPoles {
    /// Sorted by modulus, largest first; poles of equal modulus (a conjugate pair) by argument,
    /// largest first, so the member with the positive imaginary part leads.
    std::array<std::complex<double>, kLoopStateSize> poles{};
    double spectral_radius = 0.0;  ///< the modulus of poles[0]

    bool Stable() const { return spectral_radius < 1.0; }
};

/// The map of one sampling period, computed in double from the run's own floats (dt, part,
/// Ku, a1, a2, factor and the controller's Ke, b2, b1), exactly as IntegrateClosedLoop integrates
/// the loop: `factor` semi-implicit Euler steps with u held, then the update, which takes the
/// divided differences of x against xp1 and xp2, shifts the samples and sets
/// u = -Ke (x + b1 d1 + b2 d2). The set point only shifts the loop's equilibrium, so it is left
/// out: the map is linear.
///
/// The `factor` steps are one step matrix raised to the power `factor` by repeated squaring:
/// some 2 log2(factor) products of 6x6 matrices, microseconds even for factor = 2^31 - 1.
///
/// Empty when the loop cannot be analysed: a value that is not finite, dt <= 0, factor <= 0,
/// part = 0 or a2 = 0, or a map whose entries leave the range of double.
std::optional<LoopMap> SampledLoopMap(const ModelSettings& settings,
                                      const ControllerParameters& parameters);

/// The poles of `map`; empty when a value is not finite or the eigenvalue iteration fails.
///
/// Pole placement puts three poles together, and clustered eigenvalues are sensitive: a change
/// of the map in its last bit can move them by about the cube root of double's precision, so
/// expect a relative error around 1e-5 in each pole and in the spectral radius.
std::optional<LoopPoles> PolesOf(const LoopMap& map);

/// The poles of the sampled loop of `settings` under `parameters`: SampledLoopMap then PolesOf.
/// Leaves the floating-point status flags as it found them (see FloatEnvironmentGuard).
std::optional<LoopPoles> AnalyseSampledLoop(const ModelSettings& settings,
                                            const ControllerParameters& parameters);

/// How closely StabilityBoundary brackets the crossing, in alfa.
inline constexpr double kBoundaryTolerance = 1e-9;

/// The degree of stability between `stable_alfa` (spectral radius below 1) and
/// `unstable_alfa` (at least 1) where the loop's spectral radius crosses 1, by bisection to
/// kBoundaryTolerance (or to adjacent doubles, when alfa is too large for that). The
/// controllers in between are synthesised in double (the same formulas the engine rounds to
/// float), since their float coefficients would move the radius in steps. Empty when a loop in
/// between cannot be analysed. Leaves the status flags as it found them.
std::optional<double> StabilityBoundary(const ModelSettings& settings, double stable_alfa,
                                        double unstable_alfa);

}  // namespace modal
