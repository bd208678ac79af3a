#pragma once

#include <cstdint>

#include "engine/core/model.h"
#include "engine/core/reference_step.h"

namespace modal {

/// How a closed-loop run ended.
enum class RunStatus {
    kCompleted,     ///< reached tfinite
    kDiverged,      ///< the error integral exceeded its limit
    kClockStalled,  ///< t + dt no longer moved t: the run could never end
    kCancelled,     ///< its observer asked it to stop; nothing of it counts
};

/// The state of a run when it ended.
struct RunTrace {
    RunStatus status = RunStatus::kCompleted;
    std::int64_t steps = 0;    ///< integration steps taken
    std::int64_t updates = 0;  ///< controller updates made
    float u = 0.0f;            ///< control value held at the end
    float s = 0.0f;            ///< integral of |1 - x|
    float t = 0.0f;            ///< model time at the end
    float umax = 0.0f;         ///< peak of |u|
};

/// The stored state after one integration step of a run.
struct StepSample {
    float t = 0.0f;  ///< model time at the end of the step, as the run's clock rounds it
    float x = 0.0f;
    float x_d = 0.0f;   ///< x'
    float x_dd = 0.0f;  ///< x''
    float u = 0.0f;     ///< control value held after the step
    float s = 0.0f;     ///< error integral after the step
};

/// One integration step as an observer of the loop sees it.
struct StepState {
    std::int64_t step = 0;  ///< 1 for the first step
    StepSample sample;
    bool updated = false;  ///< the controller was recomputed in this step
};

/// The observer of a run nobody watches: the loop compiles to exactly what it would be without
/// one.
struct NoObserver {
    static constexpr bool kWatches = false;

    void OnStep(const StepState&) {}

    static constexpr bool KeepGoing() { return true; }
};

/// A run stops with this error integral: it is cut short as failed.
inline constexpr float kErrorIntegralLimit = 10.0f;

/// Integrates the closed loop for the controller `parameters` until tfinite, divergence, a
/// stalled clock or the observer's wish. Floating-point faults are left in the status flags for
/// the caller to check. An observer has `kWatches` (whether OnStep is wanted), `OnStep(const
/// StepState&)`, called after every step's error integral is stored and before it is tested,
/// and `KeepGoing()`, asked before every step.
///
/// Once the clock stands still, a step that leaves every stored value as it was repeats itself
/// bit for bit until the next controller update; those repeats are counted but not taken (see
/// the loop). An observer sees only the steps taken: the step numbers of StepState then jump,
/// and every step skipped over held the state of the last step shown before the jump.
/// KeepGoing is asked before each step taken.
template <class Observer>
RunTrace IntegrateClosedLoop(const ModelSettings& settings, const ControllerParameters& parameters,
                             Observer& observer) {
    const StepConstants k(settings, parameters);
    RunTrace trace;
    RunState state;
    float t = 0.0f;
    UpdateSchedule schedule(settings.factor);

    while (t < settings.tfinite) {
        if (!observer.KeepGoing()) {
            trace.status = RunStatus::kCancelled;
            break;
        }
        ++trace.steps;
        const RunState before = state;
        const bool updated = ReferenceStep(k, state, [&] {
            if (!schedule.Due()) {
                return false;
            }
            ++trace.updates;
            return true;
        });
        if constexpr (Observer::kWatches) {
            const StepSample sample{ClockAfter(t, k.dt), state.x, state.x_d,
                                    state.x_dd,          state.u, state.s};
            observer.OnStep(StepState{trace.steps, sample, updated});
        }
        if (state.s > kErrorIntegralLimit) {
            trace.status = RunStatus::kDiverged;
            break;
        }

        // Once dt is lost in t's rounding the clock stands still and the loop could never end.
        // The run goes on up to its next controller update first, so that what the update
        // does (0/0 when part is 0, say) still shows, as it would in a run whose clock moved.
        if (!AdvanceClock(t, k.dt)) {
            if (updated) {
                trace.status = RunStatus::kClockStalled;
                break;
            }
            // A step that changed no stored value, without an update, has the same inputs as
            // the next one (u, xp1, xp2 and umax change only at updates), so every step up to
            // the update repeats it exactly, status flags included: count them, don't take
            // them. With factor near 2^31 this is the difference between an instant report
            // and minutes of silence.
            if (SameBits(state.x, before.x) && SameBits(state.x_d, before.x_d) &&
                SameBits(state.x_dd, before.x_dd) && SameBits(state.s, before.s)) {
                trace.steps += schedule.HeldStepsLeft();
                schedule.SkipHeldSteps();
            }
        }
    }
    trace.u = state.u;
    trace.s = state.s;
    trace.t = t;
    trace.umax = state.umax;
    return trace;
}

/// IntegrateClosedLoop with nobody watching: the reference run that defines every number.
RunTrace IntegrateClosedLoop(const ModelSettings& settings, const ControllerParameters& parameters);

}  // namespace modal
