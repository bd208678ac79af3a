#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/closed_loop.h"
#include "engine/core/model.h"

namespace modal {

/// A recorded run keeps at most this many steps, 24 bytes each; the run itself goes on to its
/// end. Settings can ask for some 2^31 steps, more than any memory holds.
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
    /// The steps recorded: those `samples` keeps, or, when it keeps none (see RecordingOptions),
    /// those the observer was handed.
    std::size_t recorded_steps = 0;
};

/// Watches a recorded run as it goes, for callers that write or measure a run longer than they
/// would keep.
class RunRecordingObserver {
public:
    virtual ~RunRecordingObserver() = default;

    /// Every step the run takes, to its end; steps a stalled clock skips are not taken. Past
    /// the recorded steps a step may hold what a floating-point fault left (the run's fault is
    /// the caller's to check once it is over): what is made of these steps counts only for a
    /// run that did not fault.
    virtual void OnStep(const StepSample& /*sample*/) {}

    /// Each step the history records, after OnStep: `step` counts from 1, and `updated` says
    /// that the step recomputed u.
    virtual void OnRecordedStep(const StepSample& /*sample*/, std::int64_t /*step*/,
                                bool /*updated*/) {}
};

/// How a run is recorded.
struct RecordingOptions {
    std::size_t max_steps = kMaxRecordedSteps;
    /// False: `samples` and `update_steps` stay empty, and only the observer sees the steps.
    bool keep_samples = true;
    RunRecordingObserver* observer = nullptr;
};

/// Synthesises the controller for `alfa` into `history` and integrates the closed loop, keeping
/// up to `max_steps` steps. The run itself always goes to its end, so that it ends, and faults,
/// exactly as the engine's own run does. A fault in the synthesis throws FloatingPointError
/// before anything is recorded; one in the run stops the recording before the step that raised
/// it and is left in the status flags for the caller to check.
void RecordRunInto(const ModelSettings& settings, float alfa, RunHistory& history,
                   std::size_t max_steps = kMaxRecordedSteps);

/// RecordRunInto as `options` say: up to how many steps, whether they are kept, and who watches.
void RecordRunInto(const ModelSettings& settings, float alfa, RunHistory& history,
                   const RecordingOptions& options);

/// RecordRunInto for callers that take the history as a value.
RunHistory RecordRun(const ModelSettings& settings, float alfa);

}  // namespace modal
