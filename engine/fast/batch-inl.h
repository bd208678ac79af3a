// The batch loop of the kernel: the lanes' state, the fallback of the steps they cannot be sure
// of, and the integration of a whole batch. Compiled once per instruction set, as kernel-inl.h.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/core/closed_loop.h"
#include "engine/core/model.h"
#include "engine/core/reference_step.h"
#include "engine/fast/lanes.h"

// Per-target include guard: foreach_target.h includes this once for each instruction set.
#if defined(MODAL_ENGINE_FAST_BATCH_INL_H_) == defined(HWY_TARGET_TOGGLE)
#    ifdef MODAL_ENGINE_FAST_BATCH_INL_H_
#        undef MODAL_ENGINE_FAST_BATCH_INL_H_
#    else
#        define MODAL_ENGINE_FAST_BATCH_INL_H_
#    endif

#    include <hwy/highway.h>

#    include "engine/fast/kernel-inl.h"

HWY_BEFORE_NAMESPACE();

namespace modal::lanes::HWY_NAMESPACE {

/// The lanes' states, one array of doubles per variable.
struct StateArrays {
    HWY_ALIGN double x[kMaxLanes];
    HWY_ALIGN double x_d[kMaxLanes];
    HWY_ALIGN double x_dd[kMaxLanes];
    HWY_ALIGN double s[kMaxLanes];
    HWY_ALIGN double xp1[kMaxLanes];
    HWY_ALIGN double xp2[kMaxLanes];
    HWY_ALIGN double u[kMaxLanes];
    HWY_ALIGN double umax[kMaxLanes];

    Hot LoadHot(D d, std::size_t at) const {
        return Hot{hn::Load(d, x + at), hn::Load(d, x_d + at), hn::Load(d, x_dd + at),
                   hn::Load(d, s + at)};
    }

    Cold LoadCold(D d, std::size_t at) const {
        return Cold{hn::Load(d, xp1 + at), hn::Load(d, xp2 + at), hn::Load(d, u + at),
                    hn::Load(d, umax + at)};
    }

    void StoreHot(D d, const Hot& state, std::size_t at) {
        hn::Store(state.x, d, x + at);
        hn::Store(state.x_d, d, x_d + at);
        hn::Store(state.x_dd, d, x_dd + at);
        hn::Store(state.s, d, s + at);
    }

    void StoreCold(D d, const Cold& state, std::size_t at) {
        hn::Store(state.xp1, d, xp1 + at);
        hn::Store(state.xp2, d, xp2 + at);
        hn::Store(state.u, d, u + at);
        hn::Store(state.umax, d, umax + at);
    }

    LaneState Lane(std::size_t i) const {
        return LaneState{static_cast<float>(x[i]),    static_cast<float>(x_d[i]),
                         static_cast<float>(x_dd[i]), static_cast<float>(xp1[i]),
                         static_cast<float>(xp2[i]),  static_cast<float>(u[i]),
                         static_cast<float>(s[i]),    static_cast<float>(umax[i])};
    }

    void SetLane(std::size_t i, const LaneState& state) {
        x[i] = static_cast<double>(state.x);
        x_d[i] = static_cast<double>(state.x_d);
        x_dd[i] = static_cast<double>(state.x_dd);
        xp1[i] = static_cast<double>(state.xp1);
        xp2[i] = static_cast<double>(state.xp2);
        u[i] = static_cast<double>(state.u);
        s[i] = static_cast<double>(state.s);
        umax[i] = static_cast<double>(state.umax);
    }
};

std::size_t BatchLanes() {
    const D d;
    static_assert(kVectors * HWY_LANES(double) <= kMaxLanes, "too many lanes for a batch");
    return kVectors * hn::Lanes(d);
}

std::int64_t TargetId() {
    return HWY_TARGET;
}

/// The lanes of a batch: their state beyond what the current step holds in registers, and
/// what happens to them off the fast path.
class Lanes {
public:
    Lanes(Batch& batch, const Constants& c) : batch_(batch), c_(c) {}

    /// The controller state between updates, and Ku u of the held u (exact).
    Cold LoadCold(D d, std::size_t at) const { return cold_.LoadCold(d, at); }

    V KuU(D d, std::size_t at) const { return hn::Load(d, ku_u_ + at); }

    float Umax(std::size_t lane) const { return static_cast<float>(cold_.umax[lane]); }

    void StoreCold(D d, const Cold& cold, std::size_t at) {
        cold_.StoreCold(d, cold, at);
        hn::Store(hn::Mul(c_.Ku, cold.u), d, ku_u_ + at);
    }

    /// Settles a vector whose step found something unsure, or a run that diverged: `in` and
    /// `cold` are its state before the step, `out` and `cold_out` (on an update) after it, as
    /// the lanes computed them; corrects those and `live`.
    HWY_NOINLINE void Settle(D d, std::size_t at, const Controller& k, const Hot& in, V ku_u,
                             bool update, const Cold& cold, Hot& out, Cold& cold_out, M& live,
                             M unsure) {
        const std::size_t n = hn::Lanes(d);
        if (!hn::AllFalse(d, hn::And(unsure, live))) {
            Findings counted{hn::FirstN(d, 0)};
            Cold ignored;
            (void)Step<true>(d, c_, k, in, ku_u, update, cold, ignored, live, counted, true);
            batch_.fallback_stores += counted.unsure_stores;
        }
        HWY_ALIGN double unsure_lanes[kMaxLanes];
        HWY_ALIGN double live_lanes[kMaxLanes];
        hn::Store(hn::IfThenElseZero(unsure, c_.one), d, unsure_lanes);
        hn::Store(hn::IfThenElseZero(live, c_.one), d, live_lanes);
        before_.StoreHot(d, in, at);
        before_.StoreCold(d, cold, at);
        after_.StoreHot(d, out, at);
        after_.StoreCold(d, update ? cold_out : cold, at);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t lane = at + i;
            if (live_lanes[i] == 0.0) {
                continue;
            }
            if (unsure_lanes[i] != 0.0) {
                ++batch_.fallback_steps;
                LaneState state = before_.Lane(lane);
                if (!ExtendedStep(*batch_.settings, batch_.parameters[lane], update, state)) {
                    Retire(live_lanes[i], lane, LaneEnd::kReference);
                    continue;
                }
                after_.SetLane(lane, state);
            }
            // The run fails at the first step whose stored error integral exceeds the limit.
            if (after_.s[lane] > static_cast<double>(kErrorIntegralLimit)) {
                Retire(live_lanes[i], lane, LaneEnd::kDiverged);
            }
        }
        out = after_.LoadHot(d, at);
        if (update) {
            cold_out = after_.LoadCold(d, at);
        }
        live = hn::Gt(hn::Load(d, live_lanes), hn::Zero(d));
    }

private:
    void Retire(double& live, std::size_t lane, LaneEnd end) {
        live = 0.0;
        batch_.end[lane] = end;
    }

    Batch& batch_;
    const Constants& c_;
    StateArrays cold_{};
    HWY_ALIGN double ku_u_[kMaxLanes] = {};
    StateArrays before_{};
    StateArrays after_{};
};

/// One step of one run in every lane, from `state`: whether the lanes were certain of every
/// store, and then their state after the step. Lets tests put the lanes where they like.
bool LaneStepOnce(const ModelSettings& m, const ControllerParameters& p, bool update, bool early,
                  LaneState& state) {
    const D d;
    const Constants c = MakeConstants(d, m);
    Controller k;
    k.Ke = hn::Set(d, static_cast<double>(p.Ke));
    k.abs_Ke = hn::Abs(k.Ke);
    k.b1 = hn::Set(d, static_cast<double>(p.b1));
    k.b2 = hn::Set(d, static_cast<double>(p.b2));
    const auto set = [&](float value) { return hn::Set(d, static_cast<double>(value)); };
    const Hot in{set(state.x), set(state.x_d), set(state.x_dd), set(state.s)};
    const Cold cold{set(state.xp1), set(state.xp2), set(state.u), set(state.umax)};
    const M live = hn::FirstN(d, 1);
    Findings findings{hn::FirstN(d, 0)};
    Cold cold_out = cold;
    Hot out;
    if (update || early) {
        out = Step<false>(d, c, k, in, hn::Mul(c.Ku, cold.u), update, cold, cold_out, live,
                          findings, early);
    } else {
        M sure;
        out = StepLate(d, c, in, hn::Mul(c.Ku, cold.u), sure);
        findings.unsure = hn::Not(sure);
    }
    if (!hn::AllFalse(d, hn::And(findings.unsure, live))) {
        return false;
    }
    const auto get = [&](V v) { return static_cast<float>(hn::GetLane(v)); };
    state = LaneState{get(out.x),        get(out.x_d),    get(out.x_dd), get(cold_out.xp1),
                      get(cold_out.xp2), get(cold_out.u), get(out.s),    get(cold_out.umax)};
    return true;
}

void IntegrateBatch(Batch& batch) {
    const D d;
    const std::size_t n = hn::Lanes(d);
    const ModelSettings& m = *batch.settings;

    const Constants c = MakeConstants(d, m);

    HWY_ALIGN double Ke[kMaxLanes] = {};
    HWY_ALIGN double b1[kMaxLanes] = {};
    HWY_ALIGN double b2[kMaxLanes] = {};
    HWY_ALIGN double live_lanes[kMaxLanes] = {};
    for (std::size_t i = 0; i < batch.lanes; ++i) {
        if (batch.live[i]) {
            Ke[i] = static_cast<double>(batch.parameters[i].Ke);
            b1[i] = static_cast<double>(batch.parameters[i].b1);
            b2[i] = static_cast<double>(batch.parameters[i].b2);
            live_lanes[i] = 1.0;
        }
        // Lanes without a run keep an all-zero controller: their state stays at rest.
    }
    Controller controllers[kVectors];
    Hot hot[kVectors];
    M live[kVectors];
    for (std::size_t v = 0; v < kVectors; ++v) {
        controllers[v].Ke = hn::Load(d, Ke + v * n);
        controllers[v].abs_Ke = hn::Abs(controllers[v].Ke);
        controllers[v].b1 = hn::Load(d, b1 + v * n);
        controllers[v].b2 = hn::Load(d, b2 + v * n);
        const V zero = hn::Zero(d);
        hot[v] = Hot{zero, zero, zero, zero};
        live[v] = hn::Gt(hn::Load(d, live_lanes + v * n), zero);
    }
    Lanes lanes(batch, c);

    // Lanes whose run has ended are not looked at again: whatever they compute after that is
    // masked out of every finding. Their values stay finite or become inf/NaN, never subnormal.
    std::uint64_t steps = 0;
    std::int32_t since_update = 0;
    float t = 0.0f;
    while (t < m.tfinite) {
        std::size_t live_count = 0;
        for (std::size_t v = 0; v < kVectors; ++v) {
            live_count += hn::CountTrue(d, live[v]);
        }
        if (live_count == 0) {
            break;
        }
        if (steps % 4096 == 0 && batch.cancel != nullptr &&
            batch.cancel->load(std::memory_order_relaxed)) {
            batch.cancelled = true;
            return;
        }
        ++steps;
        bool update = false;
        if (++since_update >= m.factor) {
            since_update = 0;
            update = true;
        }
        // x stays exactly 0 until two steps after the first update moves x''; only then can the
        // step of s be exact on a float midpoint often enough to be worth testing for.
        const bool early = steps <= static_cast<std::uint64_t>(std::max(m.factor, 0)) + 3;
        batch.lane_steps += live_count;
        batch.lane_stores += live_count * (update ? 7u : 4u);
        if (update) {
            for (std::size_t v = 0; v < kVectors; ++v) {
                const std::size_t at = v * n;
                Findings findings{hn::FirstN(d, 0)};
                const Cold cold = lanes.LoadCold(d, at);
                const V ku_u = lanes.KuU(d, at);
                Cold cold_out;
                Hot out = Step<false>(d, c, controllers[v], hot[v], ku_u, true, cold, cold_out,
                                      live[v], findings, early);
                const M trouble = hn::And(hn::Or(findings.unsure, hn::Gt(out.s, c.ten)), live[v]);
                if (!hn::AllFalse(d, trouble)) {
                    lanes.Settle(d, at, controllers[v], hot[v], ku_u, true, cold, out, cold_out,
                                 live[v], findings.unsure);
                }
                hot[v] = out;
                lanes.StoreCold(d, cold_out, at);
            }
        } else {
            // The hot path: no controller update, the state in registers and one branch per
            // vector, which is never taken on the fast path: out-of-order execution overlaps the
            // vectors' steps as it would without it, and each vector's state before its step
            // dies at the branch instead of being kept (and spilled) for all of them.
#    pragma GCC unroll 4
            for (std::size_t v = 0; v < kVectors; ++v) {
                Findings findings{hn::FirstN(d, 0)};
                Cold unused;
                const V ku_u = lanes.KuU(d, v * n);
                Hot out;
                if (HWY_LIKELY(!early)) {
                    M sure;
                    out = StepLate(d, c, hot[v], ku_u, sure);
                    findings.unsure = hn::Not(sure);
                } else {
                    out = Step<false>(d, c, controllers[v], hot[v], ku_u, false, unused, unused,
                                      live[v], findings, early);
                }
                const M trouble = hn::And(hn::Or(findings.unsure, hn::Gt(out.s, c.ten)), live[v]);
                if (HWY_UNLIKELY(!hn::AllFalse(d, trouble))) {
                    lanes.Settle(d, v * n, controllers[v], hot[v], ku_u, false,
                                 lanes.LoadCold(d, v * n), out, unused, live[v], findings.unsure);
                }
                hot[v] = out;
            }
        }

        // The clock is the same in every lane: moved once per step, exactly as the reference
        // moves it, so the lanes take its steps.
        if (!AdvanceClock(t, Lift(m.dt))) {
            // The clock stands still; the reference knows how such a run ends.
            for (std::size_t v = 0; v < kVectors; ++v) {
                live[v] = hn::FirstN(d, 0);
            }
            break;
        }
    }
    HWY_ALIGN double s[kMaxLanes] = {};
    for (std::size_t v = 0; v < kVectors; ++v) {
        hn::Store(hot[v].s, d, s + v * n);
        hn::Store(hn::IfThenElseZero(live[v], c.one), d, live_lanes + v * n);
    }
    for (std::size_t lane = 0; lane < batch.lanes; ++lane) {
        if (live_lanes[lane] != 0.0) {
            batch.end[lane] = LaneEnd::kCompleted;
            batch.s[lane] = static_cast<float>(s[lane]);
            batch.umax[lane] = lanes.Umax(lane);
        }
    }
}

}  // namespace modal::lanes::HWY_NAMESPACE

HWY_AFTER_NAMESPACE();

#endif  // MODAL_ENGINE_FAST_BATCH_INL_H_
