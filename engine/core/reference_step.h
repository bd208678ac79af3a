#pragma once

#include <algorithm>
#include <cmath>

#include "engine/core/model.h"

namespace modal {

/// The stored state of a run between two steps: everything the next step reads.
struct RunState {
    float x = 0.0f;
    float x_d = 0.0f;   ///< x'
    float x_dd = 0.0f;  ///< x''
    float xp1 = 0.0f;   ///< x at the last controller update
    float xp2 = 0.0f;   ///< x at the update before it
    float u = 0.0f;     ///< control value held since the last update
    float s = 0.0f;     ///< integral of |1 - x|
    float umax = 0.0f;  ///< peak of |u|
};

/// What every step of one run multiplies by, lifted into the precision of the expressions.
struct StepConstants {
    StepConstants(const ModelSettings& settings, const ControllerParameters& parameters)
        : Ku(Lift(settings.Ku)),
          a1(Lift(settings.a1)),
          dt(Lift(settings.dt)),
          part(Lift(settings.part)),
          Ke(Lift(parameters.Ke)),
          b1(Lift(parameters.b1)),
          b2(Lift(parameters.b2)),
          inv_a2(1.0L / Lift(settings.a2)) {}

    Wide Ku;
    Wide a1;
    Wide dt;
    Wide part;
    Wide Ke;
    Wide b1;
    Wide b2;
    /// Divided once, not in every step. a2 = 0 makes Ke 0, so the synthesis has faulted before
    /// any run could divide by it.
    Wide inv_a2;
};

/// One integration step of a run: every right-hand side is evaluated in extended precision and
/// rounded once, where it is stored. The worked numbers depend on both, so this is the one place
/// that arithmetic is written: the reference run, the lanes' fallback and the benchmarks' plain
/// loop all step through it. `update_due()` is asked once the plant has moved, where the
/// controller samples x, and true recomputes the controller from the new x. Deciding there
/// rather than before the step leaves nothing of the old state alive across it, which keeps the
/// loops as fast as when each wrote its own step. Returns what `update_due()` said.
/// Floating-point faults are left in the status flags for the caller.
template <class UpdateDue>
[[gnu::always_inline]] inline bool ReferenceStep(const StepConstants& k, RunState& state,
                                                 UpdateDue&& update_due) {
    const auto x_next = static_cast<float>(Lift(state.x) + Lift(state.x_d) * k.dt);
    const auto x_d_next = static_cast<float>(Lift(state.x_d) + Lift(state.x_dd) * k.dt);
    state.x_dd = static_cast<float>(
        Lift(state.x_dd) +
        ((k.Ku * Lift(state.u) - Lift(x_d_next)) - k.a1 * Lift(state.x_dd)) * k.inv_a2 * k.dt);
    state.x = x_next;
    state.x_d = x_d_next;
    const bool update = update_due();
    if (update) {
        const auto d1 = static_cast<float>((Lift(state.x) - Lift(state.xp1)) / k.part);
        const auto d2 = static_cast<float>(
            ((Lift(state.x) - 2.0L * Lift(state.xp1)) + Lift(state.xp2)) / (k.part * k.part));
        state.xp2 = state.xp1;
        state.xp1 = state.x;
        state.u = static_cast<float>(
            (((1.0L - Lift(state.x)) - k.b1 * Lift(d1)) - k.b2 * Lift(d2)) * k.Ke);
        state.umax = std::max(state.umax, std::fabs(state.u));
    }
    // 1 - x is rounded to double before the integral adds it: the worked error indices carry
    // that rounding.
    const Wide error = Lift(std::fabs(static_cast<double>(1.0L - Lift(state.x))));
    state.s = static_cast<float>(Lift(state.s) + error * k.dt);
    return update;
}

/// A run's clock one step after `t`: t + dt in extended precision, stored as a float.
[[gnu::always_inline]] inline float ClockAfter(float t, Wide dt) {
    return static_cast<float>(Lift(t) + dt);
}

/// Moves a run's clock t on by one step. Returns false, leaving `t` as it was, once dt is lost
/// in t's rounding: the clock stands still, and a run waiting for tfinite would never end.
[[gnu::always_inline]] inline bool AdvanceClock(float& t, Wide dt) {
    const float next = ClockAfter(t, dt);
    if (SameBits(next, t)) {
        return false;
    }
    t = next;
    return true;
}

}  // namespace modal
