#pragma once

#include <optional>

#include "engine/core/model.h"
#include "sampled_loop.h"

namespace modal {

/// The sampled loop's stability over a sweep, gathered point by point as the sweep draws them,
/// in the order drawn, so that each point's spectral radius is there as it comes and the
/// summary at any moment.
///
/// A point whose loop cannot be analysed (see SampledLoopMap) has no radius: it is neither
/// unstable nor the best damped, and an unstable point drawn right after it has no boundary,
/// since nothing brackets the crossing. The first unstable point bisects for the boundary,
/// some 30 eigenproblems.
class SweepStability {
public:
    /// Which points need their spectral radius.
    enum class Radii {
        /// Every point: one 6x6 eigenproblem each, and the best damped point is known.
        kEveryPoint,
        /// Only those the region needs. A point whose poles the Schur-Cohn test on the loop's
        /// characteristic polynomial puts well inside the unit circle costs a fraction of an
        /// eigenproblem, and once a point is unstable the later ones cost nothing. The region
        /// found is the one kEveryPoint finds.
        kForTheRegion,
    };

    SweepStability(const ModelSettings& settings, Radii radii)
        : settings_(settings), radii_(radii) {}

    /// Takes the next drawn point: its degree of stability and the float controller its run
    /// used. With kEveryPoint, returns the point's spectral radius, or empty when its loop
    /// cannot be analysed; with kForTheRegion, nothing. Leaves the floating-point status flags
    /// as it found them.
    std::optional<double> Add(float alfa, const ControllerParameters& parameters);

    const ModelSettings& Settings() const { return settings_; }

    /// The first drawn alfa whose spectral radius is at least 1.
    std::optional<float> first_unstable() const { return first_unstable_; }

    /// Where the radius crosses 1 between first_unstable and the point drawn before it (see
    /// StabilityBoundary); empty while no point is unstable, when the first point already is,
    /// or when the point before it had no radius.
    std::optional<double> boundary() const { return boundary_; }

    /// The drawn alfa with the smallest spectral radius, the first of equals; kEveryPoint only.
    std::optional<float> best_damped() const { return best_damped_; }

    /// The spectral radius at best_damped.
    std::optional<double> best_radius() const { return best_radius_; }

private:
    /// The point drawn last, for the boundary its successor may need.
    struct Previous {
        float alfa = 0.0f;
        /// Its loop's map, when it has one but its radius was not worked out.
        std::optional<LoopMap> map;
        bool has_radius = false;
    };

    /// Whether the previous point has a radius, working it out if it was not.
    bool PreviousHasRadius() const;

    ModelSettings settings_;
    Radii radii_;
    std::optional<Previous> previous_;  ///< empty before the first point
    std::optional<float> first_unstable_;
    std::optional<double> boundary_;
    std::optional<float> best_damped_;
    std::optional<double> best_radius_;
};

}  // namespace modal
