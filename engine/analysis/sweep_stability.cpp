#include "sweep_stability.h"

namespace modal {

std::optional<double> SweepStability::Add(float alfa, const ControllerParameters& parameters) {
    const std::optional<LoopPoles> poles = AnalyseSampledLoop(settings_, parameters);
    std::optional<double> radius;
    if (poles) {
        radius = poles->spectral_radius;
        if (!best_radius_ || *radius < *best_radius_) {
            best_damped_ = alfa;
            best_radius_ = radius;
        }
        if (!first_unstable_ && !poles->Stable()) {
            first_unstable_ = alfa;
            if (previous_radius_) {
                boundary_ = StabilityBoundary(settings_, static_cast<double>(previous_alfa_),
                                              static_cast<double>(alfa));
            }
        }
    }
    previous_alfa_ = alfa;
    previous_radius_ = radius;
    return radius;
}

}  // namespace modal
