#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <span>

#include "engine/core/model.h"

namespace modal {

/// Where a sweep's loop turns unstable: the first drawn alfa whose sampled loop has a spectral
/// radius of at least 1, and where between it and the point before it the radius crosses 1.
struct UnstableRegion {
    float first_unstable = 0.0f;
    std::optional<double> boundary;  ///< see SweepStability::boundary

    /// Where the region starts on a chart: the boundary, or the first unstable point when
    /// nothing brackets the crossing.
    double Start() const { return boundary.value_or(static_cast<double>(first_unstable)); }
};

/// Goes through the drawn degrees of stability `alfas` in the order drawn, each with the float
/// controller the engine synthesises for it, and finds what SweepStability would find for
/// them. Cheaply: a point whose poles the Schur-Cohn test on the loop's characteristic
/// polynomial puts well inside the unit circle needs no eigenvalues, only the few near or
/// beyond it do, and the search stops at the first unstable point. Empty when no point is
/// unstable, or when `cancel` turns true before the end. Leaves the floating-point status flags
/// as it found them.
std::optional<UnstableRegion> FindUnstableRegion(const ModelSettings& settings,
                                                 std::span<const float> alfas,
                                                 const std::atomic<bool>* cancel = nullptr);

}  // namespace modal
