#pragma once

#include <optional>
#include <vector>

#include "engine/analysis/margins.h"
#include "engine/core/model.h"
#include "engine/settings/design_requirements.h"

namespace modal {

/// Whether a loop with `margins` meets every requirement given. A loop that cannot be analysed
/// or is unstable at its own gain meets none. Otherwise, for each requirement given:
///   - gain_db: gain_upper_db >= gain_db and gain_lower_db <= -gain_db, where a missing margin
///     (the loop stays stable that far) meets it;
///   - phase_deg: phase_deg >= the requirement, where a missing phase margin meets it: |L|
///     never crosses 1, so no shift of phase alone can bring 1 + L to 0 (`margin` reports such
///     a margin as infinite);
///   - plant_error: plant_error_percent >= the requirement.
/// Values are compared as written: a gain or plant-error requirement of 0 or below asks no more
/// than stability.
bool MeetsRequirements(const DesignRequirements& requirements,
                       const std::optional<LoopMargins>& margins);

/// Follows the points a sweep draws, in the order drawn, and chooses the design that meets the
/// requirements (see RequirementsSummary).
class RequirementsJudge {
public:
    explicit RequirementsJudge(const DesignRequirements& requirements)
        : requirements_(requirements) {}

    /// Takes the next drawn point: its alfa, its run's result under the limit `u0`, the
    /// coefficients the run used and its loop's margins. Returns whether the loop meets the
    /// requirements.
    bool Add(float alfa, const RunResult& result, float u0, const ControllerParameters& parameters,
             const std::optional<LoopMargins>& margins);

    /// What the points taken so far say.
    RequirementsSummary Summary() const { return {requirements_, choice_, failing_}; }

private:
    DesignRequirements requirements_;
    std::optional<RequirementsChoice> choice_;
    std::vector<AlfaSpan> failing_;  ///< the last one open while the last point failed
    std::optional<float> previous_alfa_;
    bool previous_met_ = false;
};

}  // namespace modal
