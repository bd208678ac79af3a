#include "sweep_stability.h"

#include <cmath>

#include "float_environment.h"
#include "loop_polynomial.h"

namespace modal {
namespace {

/// A loop whose poles all lie within this radius is stable beyond doubt. The margin dwarfs
/// every rounding on either path: the polynomial's clustered roots move by about the cube root
/// of double's precision, some 1e-5, and so does the spectral radius the eigenvalues give.
constexpr double kSureRadius = 1.0 - 1e-3;

/// Whether every pole of `map` lies within kSureRadius: a fraction of the eigenvalues' cost.
/// Yes means their spectral radius is below 1 too; no decides nothing.
bool SurelyStable(const LoopMap& map) {
    for (const auto& row : map) {
        for (const double value : row) {
            if (!std::isfinite(value)) {
                return false;
            }
        }
    }
    return SchurStable(RootsOver(CharacteristicPolynomial(map), kSureRadius));
}

}  // namespace

std::optional<double> SweepStability::Add(float alfa, const ControllerParameters& parameters) {
    const FloatEnvironmentGuard guard;
    if (radii_ == Radii::kForTheRegion && first_unstable_) {
        return std::nullopt;  // the region is found; the later points change nothing of it
    }
    Previous point{alfa, SampledLoopMap(settings_, parameters), false};
    std::optional<LoopPoles> poles;
    if (point.map && !(radii_ == Radii::kForTheRegion && SurelyStable(*point.map))) {
        poles = PolesOf(*point.map);
        point.map.reset();
        point.has_radius = poles.has_value();
    }
    if (poles) {
        if (radii_ == Radii::kEveryPoint &&
            (!best_radius_ || poles->spectral_radius < *best_radius_)) {
            best_damped_ = alfa;
            best_radius_ = poles->spectral_radius;
        }
        if (!first_unstable_ && !poles->Stable()) {
            first_unstable_ = alfa;
            if (PreviousHasRadius()) {
                boundary_ = StabilityBoundary(settings_, static_cast<double>(previous_->alfa),
                                              static_cast<double>(alfa));
            }
        }
    }
    previous_ = point;
    if (!poles || radii_ != Radii::kEveryPoint) {
        return std::nullopt;
    }
    return poles->spectral_radius;
}

bool SweepStability::PreviousHasRadius() const {
    // The quick test may have vouched for the point without the eigenvalues that give it a
    // radius; they seldom fail, but where they do, nothing brackets the crossing.
    return previous_ && (previous_->has_radius || (previous_->map && PolesOf(*previous_->map)));
}

}  // namespace modal
