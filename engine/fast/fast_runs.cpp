// Dispatch and batching of the SIMD runs: the kernel (kernel-inl.h, batch-inl.h) is compiled
// here once per instruction set, and the one the processor offers is chosen at run time.

#include "engine/fast/fast_runs.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/core/float_faults.h"
#include "engine/fast/lanes.h"
#include "engine/fast/run_outcomes.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/fast/fast_runs.cpp"
#include <hwy/foreach_target.h>  // re-includes this file once per instruction set
#include <hwy/highway.h>

#include "engine/fast/batch-inl.h"

#if HWY_ONCE

namespace modal {
namespace lanes {

HWY_EXPORT(BatchLanes);
HWY_EXPORT(TargetId);
HWY_EXPORT(IntegrateBatch);
HWY_EXPORT(LaneStepOnce);

bool LaneStep(const ModelSettings& settings, const ControllerParameters& parameters, bool update,
              bool early, LaneState& state) {
    return HWY_DYNAMIC_DISPATCH(LaneStepOnce)(settings, parameters, update, early, state);
}

namespace {

thread_local FastRunStats this_thread_stats;

/// The runs of one batch, at most BatchLanes() of them. Returns false when it was cancelled or
/// reached the last run wanted.
bool RunBatch(const ModelSettings& settings, std::span<const float> alfas,
              std::span<RunOutcome> outcomes, const std::atomic<bool>* cancel,
              LastRunWanted last_wanted) {
    Batch batch;
    PrepareBatch(settings, alfas, outcomes, cancel, batch);
    HWY_DYNAMIC_DISPATCH(IntegrateBatch)(batch);
    ClearFloatFaults();

    FastRunStats& stats = this_thread_stats;
    stats.lane_steps += batch.lane_steps;
    stats.lane_stores += batch.lane_stores;
    stats.fallback_stores += batch.fallback_stores;
    stats.fallback_steps += batch.fallback_steps;
    if (batch.cancelled) {
        return false;
    }
    return CollectOutcomes(batch, alfas, outcomes, last_wanted, stats);
}

}  // namespace
}  // namespace lanes

FastRunStats& ThisThreadFastRunStats() {
    return lanes::this_thread_stats;
}

const char* FastRunTarget() {
    return hwy::TargetName(HWY_DYNAMIC_DISPATCH(lanes::TargetId)());
}

std::size_t PreferredBatchSize() {
    return HWY_DYNAMIC_DISPATCH(lanes::BatchLanes)();
}

void ComputeRunOutcomes(const ModelSettings& settings, std::span<const float> alfas,
                        std::span<RunOutcome> outcomes, const std::atomic<bool>* cancel,
                        LastRunWanted last_wanted) {
    const std::size_t count = std::min(alfas.size(), outcomes.size());
    const std::size_t batch = PreferredBatchSize();
    std::size_t start = 0;
    while (start < count) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            break;
        }
        const std::size_t size = std::min(batch, count - start);
        // A cancelled batch leaves its own runs cancelled.
        const bool went_on = lanes::RunBatch(settings, alfas.subspan(start, size),
                                             outcomes.subspan(start, size), cancel, last_wanted);
        start += size;
        if (!went_on) {
            break;
        }
    }
    for (std::size_t i = start; i < count; ++i) {
        outcomes[i] = lanes::CancelledOutcome(alfas[i]);
    }
}

}  // namespace modal

#endif  // HWY_ONCE
