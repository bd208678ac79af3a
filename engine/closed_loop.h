#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "model.h"

namespace modal {

/// How a closed-loop run ended.
enum class RunStatus {
    kCompleted,     ///< reached tfinite
    kDiverged,      ///< the error integral exceeded its limit
    kClockStalled,  ///< t + dt no longer moved t: the run could never end
    kCancelled,     ///< its observer asked it to stop; nothing of it counts
};

/// The state of a run when it ended; the engine's loop and its tests share it.
struct RunTrace {
    RunStatus status = RunStatus::kCompleted;
    std::int64_t steps = 0;    ///< integration steps taken
    std::int64_t updates = 0;  ///< controller updates made
    float u = 0.0f;            ///< control value held at the end
    float s = 0.0f;            ///< integral of |1 - x|
    float t = 0.0f;            ///< model time at the end
    float umax = 0.0f;         ///< peak of |u|
};

/// The stored state after one integration step, as an observer of the loop sees it.
struct StepState {
    std::int64_t step = 0;  ///< 1 for the first step
    float t = 0.0f;         ///< model time at the start of the step
    float x = 0.0f;
    float x_d = 0.0f;      ///< x'
    float x_dd = 0.0f;     ///< x''
    float u = 0.0f;        ///< control value held after the step
    float s = 0.0f;        ///< error integral after the step
    bool updated = false;  ///< the controller was recomputed in this step
};

/// The observer of a run nobody watches: the loop compiles to exactly what it would be without
/// one.
struct NoObserver {
    static constexpr bool kWatches = false;

    void OnStep(const StepState&) {}

    static constexpr bool KeepGoing() { return true; }
};

/// Whether two stored values are the same to the bit (so -0 and 0 differ, and a NaN equals
/// itself).
inline bool SameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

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
    // Every state variable is a float, every right-hand side is evaluated in extended precision
    // and rounded once, where it is stored: the worked numbers depend on both.
    const Wide Ku = Lift(settings.Ku);
    const Wide a1 = Lift(settings.a1);
    const Wide dt = Lift(settings.dt);
    const Wide part = Lift(settings.part);
    const Wide Ke = Lift(parameters.Ke);
    const Wide b1 = Lift(parameters.b1);
    const Wide b2 = Lift(parameters.b2);
    // The same in every step. a2 is not 0 here: it would have made Ke 0 and the synthesis
    // divide by zero.
    const Wide inv_a2 = 1.0L / Lift(settings.a2);

    RunTrace trace;
    float x = 0.0f;
    float x_d = 0.0f;   // x'
    float x_dd = 0.0f;  // x''
    float xp1 = 0.0f;
    float xp2 = 0.0f;
    float d1 = 0.0f;
    float d2 = 0.0f;
    float u = 0.0f;
    float s = 0.0f;
    float t = 0.0f;
    float umax = 0.0f;
    std::int32_t since_update = 0;

    while (t < settings.tfinite) {
        if (!observer.KeepGoing()) {
            trace.status = RunStatus::kCancelled;
            break;
        }
        ++trace.steps;
        const float x_before = x;
        const float x_d_before = x_d;
        const float x_dd_before = x_dd;
        const float s_before = s;
        const float x_next = static_cast<float>(Lift(x) + Lift(x_d) * dt);
        const float x_d_next = static_cast<float>(Lift(x_d) + Lift(x_dd) * dt);
        x_dd = static_cast<float>(Lift(x_dd) + ((Ku * Lift(u) - Lift(x_d_next)) - a1 * Lift(x_dd)) *
                                                   inv_a2 * dt);
        x = x_next;
        x_d = x_d_next;

        bool updated = false;
        if (++since_update >= settings.factor) {
            since_update = 0;
            updated = true;
            ++trace.updates;
            d1 = static_cast<float>((Lift(x) - Lift(xp1)) / part);
            d2 = static_cast<float>(((Lift(x) - 2.0L * Lift(xp1)) + Lift(xp2)) / (part * part));
            xp2 = xp1;
            xp1 = x;
            u = static_cast<float>((((1.0L - Lift(x)) - b1 * Lift(d1)) - b2 * Lift(d2)) * Ke);
            umax = std::max(umax, std::fabs(u));
        }

        // The error is taken through double, as the integral always has been.
        const Wide error = Lift(std::fabs(static_cast<double>(1.0L - Lift(x))));
        s = static_cast<float>(Lift(s) + error * dt);
        if constexpr (Observer::kWatches) {
            observer.OnStep(StepState{trace.steps, t, x, x_d, x_dd, u, s, updated});
        }
        if (s > kErrorIntegralLimit) {
            trace.status = RunStatus::kDiverged;
            break;
        }

        const float t_next = static_cast<float>(Lift(t) + dt);
        // Once dt is lost in t's rounding the clock stands still and the loop could never end.
        // The run goes on up to its next controller update first, so that what the update
        // does (0/0 when part is 0, say) still shows as it always has.
        if (SameBits(t_next, t)) {
            if (updated) {
                trace.status = RunStatus::kClockStalled;
                break;
            }
            // A step that changed no stored value, without an update, has the same inputs as
            // the next one (u, d1, d2, xp1, xp2 and umax change only at updates), so every step
            // up to the update repeats it exactly, status flags included: count them, don't
            // take them. With factor near 2^31 this is the difference between an instant
            // report and minutes of silence.
            if (SameBits(x, x_before) && SameBits(x_d, x_d_before) && SameBits(x_dd, x_dd_before) &&
                SameBits(s, s_before)) {
                trace.steps += settings.factor - 1 - since_update;
                since_update = settings.factor - 1;
            }
        }
        t = t_next;
    }
    trace.u = u;
    trace.s = s;
    trace.t = t;
    trace.umax = umax;
    return trace;
}

}  // namespace modal
