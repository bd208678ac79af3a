#pragma once

#include <optional>

#include "engine/core/model.h"
#include "sampled_loop.h"

namespace modal {

/// The sampled loop's stability over a sweep, gathered point by point as the sweep draws them,
/// so that a front end can show each point's spectral radius as it comes and the summary at any
/// moment. Each point costs one 6x6 eigenproblem; the first unstable point also bisects for the
/// boundary, some 30 more.
///
/// A point whose loop cannot be analysed (see SampledLoopMap) has no radius: it is neither
/// unstable nor the best damped, and an unstable point drawn right after it has no boundary,
/// since nothing brackets the crossing.
class SweepStability {
public:
    explicit SweepStability(const ModelSettings& settings) : settings_(settings) {}

    /// Takes the next drawn point: its degree of stability and the float controller its run
    /// used. Returns the point's spectral radius, or empty when its loop cannot be analysed.
    std::optional<double> Add(float alfa, const ControllerParameters& parameters);

    /// The first drawn alfa whose spectral radius is at least 1.
    std::optional<float> first_unstable() const { return first_unstable_; }

    /// Where the radius crosses 1 between first_unstable and the point drawn before it (see
    /// StabilityBoundary); empty while no point is unstable, when the first point already is,
    /// or when the point before it had no radius.
    std::optional<double> boundary() const { return boundary_; }

    /// The drawn alfa with the smallest spectral radius, the first of equals.
    std::optional<float> best_damped() const { return best_damped_; }

    /// The spectral radius at best_damped.
    std::optional<double> best_radius() const { return best_radius_; }

private:
    ModelSettings settings_;
    float previous_alfa_ = 0.0f;
    std::optional<double> previous_radius_;  ///< empty before the first point, too
    std::optional<float> first_unstable_;
    std::optional<double> boundary_;
    std::optional<float> best_damped_;
    std::optional<double> best_radius_;
};

}  // namespace modal
