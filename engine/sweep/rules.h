#pragma once

#include <optional>

#include "engine/core/model.h"
#include "engine/core/run_outcome.h"
#include "engine/fast/run_outcomes.h"

namespace modal {

/// A sweep stops after drawing a run whose control peak exceeds this.
inline constexpr float kPeakLimit = 1000.0f;

/// Whether a sweep stops at this run: it did not complete, or it drew a peak above the limit.
/// A fault stops it too.
inline bool EndsSweep(const RunOutcome& outcome) {
    return outcome.kind == RunOutcome::Kind::kDiverged ||
           outcome.kind == RunOutcome::Kind::kClockStalled ||
           outcome.kind == RunOutcome::Kind::kFault ||
           (outcome.kind == RunOutcome::Kind::kCompleted && outcome.result.umax > kPeakLimit);
}

/// Whether a sweep simulates `alfa`: it goes from alfa1 towards alfa2, which it never reaches.
inline bool WithinSweep(const ModelSettings& settings, float alfa) {
    return alfa < settings.alfa2;
}

/// The degree of stability a sweep visits after `alfa`: alfa + alfastep in extended precision,
/// stored as a float. Nothing once the step is lost in alfa's rounding: alfa no longer grows,
/// and the sweep stops. An overflow is left in the status flags for the caller.
inline std::optional<float> NextAlfa(const ModelSettings& settings, float alfa) {
    const auto next = static_cast<float>(Lift(alfa) + Lift(settings.alfastep));
    if (next == alfa) {
        return std::nullopt;
    }
    return next;
}

/// The runs of a batch a sweep wants ComputeRunOutcomes to compute.
struct RunsWanted {
    /// Those up to the first that ends the sweep: it never looks at the later ones.
    static constexpr LastRunWanted kUpToSweepEnd = EndsSweep;
};

}  // namespace modal
