#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/core/float_faults.h"
#include "engine/core/model.h"

namespace modal {

/// The arithmetic of the defined numbers: every expression in extended precision, every result
/// rounded to float where it is stored, the step response's set point 1.
///
/// The step and the synthesis are written once, over an arithmetic like this one: `Stored` and
/// `Wide` (the types of stored values and of expressions), `Lift` (a stored value, or a float
/// of the settings, into an expression, exactly), `Store` (an expression's result as it is
/// stored), `StoreChecked` (the same, for a result a fault must not reach) and `kSetPoint`. The
/// analysis instantiates them in double, so that the loop it studies is the one that runs.
struct ReferenceArithmetic {
    using Stored = float;
    using Wide = modal::Wide;

    static constexpr Wide kSetPoint = 1.0L;

    static constexpr Wide Lift(Stored value) { return modal::Lift(value); }

    static constexpr Stored Store(Wide value) { return static_cast<Stored>(value); }

    /// An overflow in the store, or a fault pending from the expression, throws before anything
    /// is stored.
    static Stored StoreChecked(Wide value) { return StoreFloat(value); }
};

/// The stored state of a run between two steps: everything the next step reads.
template <class Stored>
struct BasicRunState {
    Stored x = 0;
    Stored x_d = 0;   ///< x'
    Stored x_dd = 0;  ///< x''
    Stored xp1 = 0;   ///< x at the last controller update
    Stored xp2 = 0;   ///< x at the update before it
    Stored u = 0;     ///< control value held since the last update
    Stored s = 0;     ///< integral of |set point - x|
    Stored umax = 0;  ///< peak of |u|
};

using RunState = BasicRunState<float>;

/// What every step of one run multiplies by, lifted into the precision of the expressions.
/// `Parameters` has Ke, b2 and b1: a run's stored floats, or the analysis' own controller.
template <class Arithmetic>
struct BasicStepConstants {
    using Wide = typename Arithmetic::Wide;

    template <class Parameters>
    BasicStepConstants(const ModelSettings& settings, const Parameters& parameters)
        : Ku(Arithmetic::Lift(settings.Ku)),
          a1(Arithmetic::Lift(settings.a1)),
          dt(Arithmetic::Lift(settings.dt)),
          part(Arithmetic::Lift(settings.part)),
          Ke(Arithmetic::Lift(parameters.Ke)),
          b1(Arithmetic::Lift(parameters.b1)),
          b2(Arithmetic::Lift(parameters.b2)),
          inv_a2(Wide{1} / Arithmetic::Lift(settings.a2)) {}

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

using StepConstants = BasicStepConstants<ReferenceArithmetic>;

/// One integration step of a run: every right-hand side is evaluated in the arithmetic's
/// expressions and rounded once, where it is stored. The worked numbers depend on both, so this
/// is the one place that arithmetic is written: the reference run, the lanes' fallback, the
/// benchmarks' plain loop and the analysis' one-period map all step through it.
/// `update_due()` is asked once the plant has moved, where the controller samples x, and true
/// recomputes the controller from the new x. Deciding there rather than before the step leaves
/// nothing of the old state alive across it, so a loop built on the step holds no more values
/// in registers than the step itself. Returns what `update_due()` said. Floating-point faults
/// are left in the status flags for the caller.
template <class Arithmetic, class UpdateDue>
[[gnu::always_inline]] inline bool ReferenceStep(const BasicStepConstants<Arithmetic>& k,
                                                 BasicRunState<typename Arithmetic::Stored>& state,
                                                 UpdateDue&& update_due) {
    using A = Arithmetic;
    using Expression = typename A::Wide;
    const auto x_next = A::Store(A::Lift(state.x) + A::Lift(state.x_d) * k.dt);
    const auto x_d_next = A::Store(A::Lift(state.x_d) + A::Lift(state.x_dd) * k.dt);
    state.x_dd = A::Store(A::Lift(state.x_dd) + ((k.Ku * A::Lift(state.u) - A::Lift(x_d_next)) -
                                                 k.a1 * A::Lift(state.x_dd)) *
                                                    k.inv_a2 * k.dt);
    state.x = x_next;
    state.x_d = x_d_next;
    const bool update = update_due();
    if (update) {
        const auto d1 = A::Store((A::Lift(state.x) - A::Lift(state.xp1)) / k.part);
        const auto d2 = A::Store(
            ((A::Lift(state.x) - Expression{2} * A::Lift(state.xp1)) + A::Lift(state.xp2)) /
            (k.part * k.part));
        state.xp2 = state.xp1;
        state.xp1 = state.x;
        state.u = A::Store(
            (((A::kSetPoint - A::Lift(state.x)) - k.b1 * A::Lift(d1)) - k.b2 * A::Lift(d2)) * k.Ke);
        state.umax = std::max(state.umax, std::fabs(state.u));
    }
    // The error is rounded to double before the integral adds it: the worked error indices
    // carry that rounding.
    const auto error =
        static_cast<Expression>(std::fabs(static_cast<double>(A::kSetPoint - A::Lift(state.x))));
    state.s = A::Store(A::Lift(state.s) + error * k.dt);
    return update;
}

/// When the controller samples: on every `factor`-th step of a run, the first on step `factor`,
/// u held in between. A sampling period is thus `factor` - 1 steps that hold u and one that
/// updates it.
class UpdateSchedule {
public:
    explicit UpdateSchedule(std::int32_t factor) : factor_(factor) {}

    /// Counts one step; true when the controller samples in it.
    [[gnu::always_inline]] bool Due() {
        if (++since_update_ < factor_) {
            return false;
        }
        since_update_ = 0;
        return true;
    }

    /// The steps still to come that hold u before the next sample.
    std::int32_t HeldStepsLeft() const { return factor_ - 1 - since_update_; }

    /// Passes over the held steps left, as if each had been counted.
    void SkipHeldSteps() { since_update_ = factor_ - 1; }

private:
    std::int32_t factor_;
    std::int32_t since_update_ = 0;
};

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

/// What keeps the closed loop of some settings from being an ordinary sampled loop.
enum class LoopDefect {
    kNone,
    /// dt < 0: the clock runs backwards and a run could never reach tfinite (until it stalled,
    /// some 2^24 steps later).
    kClockRunsBackwards,
    /// A plant constant, part or dt not finite, a2, part or dt zero, or factor not positive:
    /// a run meets a fault or a stalled clock at once, the lanes leave it to the reference run
    /// and the analysis finds no loop to study.
    kDegenerate,
};

/// The one test of whether the loop of `settings` can run: the sweep and the single run refuse
/// a clock that runs backwards, the lanes and the analysis take only loops without a defect.
inline LoopDefect DefectOf(const ModelSettings& settings) {
    if (settings.dt < 0.0f) {
        return LoopDefect::kClockRunsBackwards;
    }
    const bool finite = std::isfinite(settings.Ku) && std::isfinite(settings.a1) &&
                        std::isfinite(settings.a2) && std::isfinite(settings.part) &&
                        std::isfinite(settings.dt);
    if (!finite || settings.a2 == 0.0f || settings.part == 0.0f || settings.dt == 0.0f ||
        settings.factor <= 0) {
        return LoopDefect::kDegenerate;
    }
    return LoopDefect::kNone;
}

}  // namespace modal
