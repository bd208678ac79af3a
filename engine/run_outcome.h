#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <string>

#include "model.h"

namespace modal {

/// Everything a sweep needs of one run, computed on whatever thread: the sweep acts on it
/// where it would have made the run itself.
struct RunOutcome {
    enum class Kind {
        kCompleted,     ///< `result` holds e and umax
        kDiverged,      ///< the error integral exceeded its limit
        kClockStalled,  ///< `stalled_at` holds the clock that stood still
        kFault,         ///< an arithmetic fault; `fault` holds its message
        kCancelled,     ///< not computed: nobody wanted it any more
    };

    Kind kind = Kind::kCancelled;
    float alfa = 0.0f;
    ControllerParameters parameters;  ///< as far as the synthesis stored them
    RunResult result;
    float stalled_at = 0.0f;
    std::string fault;
};

/// The run for `alfa` exactly as the engine makes it, on the calling thread, with the calling
/// thread's status flags cleared first and after. `cancel`, when given, stops a long run as
/// soon as it is set.
RunOutcome ReferenceOutcome(const ModelSettings& settings, float alfa,
                            const std::atomic<bool>* cancel = nullptr);

/// Whether a sweep stops at this run: it did not complete, or it drew a peak above the limit.
/// A fault stops it too.
bool EndsSweep(const RunOutcome& outcome);

/// Which of the runs ComputeRunOutcomes is asked for must be computed.
enum class RunsWanted {
    kAll,
    /// The runs up to the first that ends a sweep: the later ones may be left cancelled, since
    /// a sweep never looks at them (a stalled clock stalls every run of a batch, and each may
    /// take seconds).
    kUpToSweepEnd,
};

/// The runs for `alfas`, each as ReferenceOutcome gives it, into `outcomes` (of the same
/// size). Stops early, leaving the rest cancelled, once `cancel` is set. Integrates the runs
/// side by side in SIMD lanes, PreferredBatchSize() at a time; the reference decides wherever
/// the lanes cannot be sure.
void ComputeRunOutcomes(const ModelSettings& settings, std::span<const float> alfas,
                        std::span<RunOutcome> outcomes, const std::atomic<bool>* cancel = nullptr,
                        RunsWanted wanted = RunsWanted::kAll);

/// How many consecutive alfas ComputeRunOutcomes integrates side by side on this processor: a
/// caller that hands it batches of a multiple of this wastes no lanes.
std::size_t PreferredBatchSize();

}  // namespace modal
