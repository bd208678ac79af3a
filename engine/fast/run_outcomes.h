#pragma once

#include <atomic>
#include <cstddef>
#include <span>

#include "engine/core/model.h"
#include "engine/core/run_outcome.h"

namespace modal {

/// A test of a run's outcome after which the caller looks at no later run it asked for.
using LastRunWanted = bool (*)(const RunOutcome& outcome);

/// The runs for `alfas`, each as ReferenceOutcome gives it, into `outcomes` (of the same
/// size). Stops early, leaving the rest cancelled, once `cancel` is set. Integrates the runs
/// side by side in SIMD lanes, PreferredBatchSize() at a time; the reference decides wherever
/// the lanes cannot be sure. With `last_wanted`, the runs after the first one it holds for may
/// be left cancelled: a stalled clock, say, stalls every run of a batch, and each may take
/// seconds that nobody would look at.
void ComputeRunOutcomes(const ModelSettings& settings, std::span<const float> alfas,
                        std::span<RunOutcome> outcomes, const std::atomic<bool>* cancel = nullptr,
                        LastRunWanted last_wanted = nullptr);

/// How many consecutive alfas ComputeRunOutcomes integrates side by side on this processor: a
/// caller that hands it batches of a multiple of this wastes no lanes.
std::size_t PreferredBatchSize();

}  // namespace modal
