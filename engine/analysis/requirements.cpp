/*
 * Judges a loop's margins against the design requirements and, point by point along a sweep,
 * gathers the alfa spans that fail and the passing design with the least error. Each verdict is
 * compared with the previous point's to open or close a span, so points must come in ascending
 * alfa.
 */
#include "engine/analysis/requirements.h"

#include <limits>

namespace modal {

bool MeetsRequirements(const DesignRequirements& requirements,
                       const std::optional<LoopMargins>& margins) {
    // Must come first, as everything below dereferences margins; it also fails an unstable loop
    // when no requirement is given.
    if (!margins || !margins->stable) {
        return false;
    }
    if (requirements.gain_db) {
        const double gain = static_cast<double>(*requirements.gain_db);
        if (margins->gain_upper_db && *margins->gain_upper_db < gain) {
            return false;
        }
        // The lower margin is negative in dB: for a required 6, -8 passes and -4 fails.
        if (margins->gain_lower_db && *margins->gain_lower_db > -gain) {
            return false;
        }
    }
    if (requirements.phase_deg && margins->phase_deg &&
        *margins->phase_deg < static_cast<double>(*requirements.phase_deg)) {
        return false;
    }
    return !requirements.plant_error ||
           margins->plant_error_percent >= static_cast<double>(*requirements.plant_error);
}

bool RequirementsJudge::Add(float alfa, const RunResult& result, float u0,
                            const ControllerParameters& parameters,
                            const std::optional<LoopMargins>& margins) {
    const bool met = MeetsRequirements(requirements_, margins);
    // Each alfa between two drawn points belongs to the nearer of them.
    const double between =
        previous_alfa_ ? (static_cast<double>(*previous_alfa_) + static_cast<double>(alfa)) / 2
                       : -std::numeric_limits<double>::infinity();
    // Only a first point or a change from met opens a span; failures at 1 and 2, then a pass at 4,
    // give one span from -infinity to 3.
    if (!met && (!previous_alfa_ || previous_met_)) {
        failing_.push_back({between, std::numeric_limits<double>::infinity()});
    } else if (met && previous_alfa_ && !previous_met_) {
        failing_.back().to = between;
    }
    previous_alfa_ = alfa;
    previous_met_ = met;
    // The first of equal errors wins, as the sweep's own minimum.
    if (met && !(result.umax > u0) && (!choice_ || result.e < choice_->e)) {
        // A umax equal to u0 still qualifies; one above it bars the choice but opens no failing
        // span.
        choice_ = RequirementsChoice{alfa, result.e, parameters};
    }
    return met;
}

}  // namespace modal
