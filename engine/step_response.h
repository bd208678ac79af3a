#pragma once

#include <cstdint>
#include <vector>

#include "closed_loop.h"
#include "model.h"

namespace modal {

/// The stored state after one integration step of a recorded run.
struct StepSample {
    float t = 0.0f;  ///< model time at the end of the step
    float x = 0.0f;
    float x_d = 0.0f;   ///< x'
    float x_dd = 0.0f;  ///< x''
    float u = 0.0f;     ///< control value held after the step
    float s = 0.0f;     ///< error integral after the step
};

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
};

/// Synthesises the controller for `alfa` and integrates the closed loop, keeping every step.
/// Floating-point faults are left in the status flags, as the engine's own run leaves them.
RunHistory RecordRun(const ModelSettings& settings, float alfa);

}  // namespace modal
