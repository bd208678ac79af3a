#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "engine/core/loop_margins.h"
#include "engine/core/model.h"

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
    /// Whether `margins` were worked out beside the run, as a sweep may ask its workers to; they
    /// are empty when the run's loop cannot be analysed.
    bool margins_known = false;
    std::optional<LoopMargins> margins;
};

/// The run for `alfa` exactly as the engine makes it, on the calling thread, with the calling
/// thread's status flags cleared first and after. `cancel`, when given, stops a long run as
/// soon as it is set.
RunOutcome ReferenceOutcome(const ModelSettings& settings, float alfa,
                            const std::atomic<bool>* cancel = nullptr);

}  // namespace modal
