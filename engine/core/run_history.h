#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/closed_loop.h"
#include "engine/core/model.h"

namespace modal {

/// A run keeps at most this many steps (24 bytes each): far more than a run of the worked
/// settings takes. Settings can ask for some 2^31 steps, which would exhaust the memory long
/// before the run ended.
inline constexpr std::size_t kMaxRecordedSteps = 1'000'000;

/// The time history of one closed-loop run: the same run the sweep makes for its alfa, step by
/// step.
struct RunHistory {
    float alfa = 0.0f;
    ControllerParameters parameters;
    RunTrace trace;  ///< how the run ended; steps and updates counted
    /// One per integration step taken, in order. The steps a stalled run skips (see
    /// IntegrateClosedLoop) each repeat the sample before them and are not kept.
    std::vector<StepSample> samples;
    std::vector<std::int64_t> update_steps;  ///< the steps (1 for the first) that recomputed u
    /// The run went on beyond the steps `samples` keeps: past the size limit, or past the step
    /// that raised a floating-point fault (whose values are not kept).
    bool truncated = false;
};

/// Synthesises the controller for `alfa` into `history` and integrates the closed loop, keeping
/// up to `max_steps` steps. The run itself always goes to its end, so that it ends, and faults,
/// exactly as the engine's own run does. A fault in the synthesis throws FloatingPointError
/// before anything is recorded; one in the run stops the recording before the step that raised
/// it and is left in the status flags for the caller to check.
void RecordRunInto(const ModelSettings& settings, float alfa, RunHistory& history,
                   std::size_t max_steps = kMaxRecordedSteps);

/// RecordRunInto for callers that take the history as a value.
RunHistory RecordRun(const ModelSettings& settings, float alfa);

}  // namespace modal
