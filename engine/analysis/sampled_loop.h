#pragma once

#include <array>
#include <cmath>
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
    /// A bound on the error of spectral_radius, from the rounding of the map and of the
    /// eigenvalue iteration: clustered poles (pole placement puts three together) move by about
    /// the cube root of a perturbation, so this is far larger than double's precision.
    double radius_error = 0.0;

    bool Stable() const { return spectral_radius < 1.0; }

    /// Whether Stable() is the loop's own answer and not the rounding's: the radius is farther
    /// from 1 than its error bound.
    bool Decided() const { return std::fabs(spectral_radius - 1.0) > radius_error; }
};

/// The map of one sampling period, computed from the run's own floats (dt, part, Ku, a1, a2,
/// factor and the controller's Ke, b2, b1) by the core's own step and schedule (ReferenceStep,
/// UpdateSchedule), instantiated in double: the held steps of a period, then the step that
/// updates the controller. The set point only shifts the loop's equilibrium, so it is taken as
/// 0: the map is linear, and its columns are the unit states carried through the period.
///
/// The held steps are one step's matrix raised to their number by repeated squaring, so that
/// the cost grows with log2(factor), not with factor, which can be 2^31 - 1.
///
/// Empty when the loop cannot be analysed: a loop with a defect (see DefectOf), a controller
/// that is not finite, or a map whose entries leave the range of double.
std::optional<LoopMap> SampledLoopMap(const ModelSettings& settings,
                                      const ControllerParameters& parameters);

/// A plant beside the settings' own: its a2, a1 and Ku are the settings' times these, in double.
struct PlantScale {
    double a2 = 1.0;
    double a1 = 1.0;
    double Ku = 1.0;
};

/// SampledLoopMap for the plant `plant` under the same controller: the loop a controller
/// designed for the settings' plant runs on a plant that differs from it. Empty as
/// SampledLoopMap is, or when a scale is not finite or a2's is 0.
std::optional<LoopMap> SampledLoopMap(const ModelSettings& settings,
                                      const ControllerParameters& parameters,
                                      const PlantScale& plant);

/// The one-period map of a plant beside the settings' own, split by what the controller
/// contributes: everything but u's row is the plant's and the samples', and u's row is linear
/// in Ke, Ke b1 and Ke b2 (the controller u = Ke (-x - b1 d1 - b2 d2) about the set point 0).
/// The map under the controller Ke, b2, b1 is `opened` with u's row
///     Ke (controller_rows[0] + b1 controller_rows[1] + b2 controller_rows[2]),
/// so that one computation of a plant serves every controller a sweep synthesises.
struct LoopParts {
    LoopMap opened{};  ///< u's row zero
    std::array<std::array<double, kLoopStateSize>, 3> controller_rows{};
};

/// The parts of the loop of `settings`' plant scaled by `plant`, from the core's own step and
/// schedule as SampledLoopMap's map; empty as SampledLoopMap is for any controller.
std::optional<LoopParts> SampledLoopParts(const ModelSettings& settings, const PlantScale& plant);

/// The poles of `map`; empty when a value is not finite or the eigenvalue iteration fails.
///
/// The map is balanced first (scaled by a diagonal similarity, which keeps its eigenvalues), so
/// that states of very different sizes (u scales with a2 / Ku, its row with 1 / part^2)
/// do not drown the small entries in the rounding of the large ones. Pole placement puts three
/// poles together, and clustered eigenvalues are sensitive: a change of the map in its last bit
/// can move them by about the cube root of double's precision (see radius_error).
std::optional<LoopPoles> PolesOf(const LoopMap& map);

/// `map` balanced as PolesOf balances it: a diagonal similarity by powers of 2, exact, which keeps
/// its eigenvalues and any transfer through it, and brings its rows and columns to like sizes.
/// `map` itself when a value is not finite.
LoopMap BalancedLoopMap(const LoopMap& map);

/// The diagonal of the similarity BalancedLoopMap makes: the balanced map is D^-1 map D, each
/// entry a power of 2.
using LoopScales = std::array<double, kLoopStateSize>;
LoopScales BalancingOf(const LoopMap& map);

/// D^-1 map D for the diagonal `scales`: exact for powers of 2.
LoopMap SimilarLoopMap(const LoopMap& map, const LoopScales& scales);

/// The poles of the sampled loop of `settings` under `parameters`: SampledLoopMap then PolesOf.
/// Leaves the floating-point status flags as it found them (see FloatEnvironmentGuard).
std::optional<LoopPoles> AnalyseSampledLoop(const ModelSettings& settings,
                                            const ControllerParameters& parameters);

/// The same for the plant `plant` under the settings' controller `parameters` (see the
/// SampledLoopMap of a PlantScale).
std::optional<LoopPoles> AnalyseSampledLoop(const ModelSettings& settings,
                                            const ControllerParameters& parameters,
                                            const PlantScale& plant);

/// How closely StabilityBoundary brackets the crossing, in alfa.
inline constexpr double kBoundaryTolerance = 1e-9;

/// The degree of stability between `stable_alfa` (spectral radius below 1) and
/// `unstable_alfa` (at least 1) where the loop's spectral radius crosses 1, by bisection to
/// kBoundaryTolerance (or to adjacent doubles, when alfa is too large for that). The
/// controllers in between come from the engine's synthesis instantiated in double
/// (SynthesiseInto), since float coefficients would move the radius in steps. Empty when a loop
/// in between cannot be analysed. Leaves the status flags as it found them.
std::optional<double> StabilityBoundary(const ModelSettings& settings, double stable_alfa,
                                        double unstable_alfa);

}  // namespace modal
