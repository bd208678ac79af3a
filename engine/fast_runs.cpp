// Runs for several degrees of stability side by side in double-precision SIMD lanes, with every
// stored float proven equal to the one the reference run stores, or recomputed by it.
//
// Why double lanes can stand in for extended arithmetic: the reference evaluates each
// right-hand side in extended precision (64-bit significand) and rounds it once, to float, where
// it is stored. The lanes evaluate the same expression in double, in the same order, and carry
// a bound B on |D - E|, D the double result and E the extended one, through the exact value V
// of the expression on the same float operands: |D - E| <= |D - V| + |V - E|. Rounding to float
// is monotone, so when the whole interval [D - B, D + B] lies strictly inside the values that
// round to f = float(D) (within half a float spacing of f, see Certain), E rounds to f as well
// and the lane stores f. Otherwise the lane's step is recomputed in extended precision from its
// float state (ExtendedStep), and that step's stores are the reference's own.
//
// The bound of each rounding is taken relative to the magnitude of the operation's own result,
// never of its operands: a double operation errs by at most 2^-53 |result| and an extended one
// by 2^-64 |its result|, within 2^-63 |double result| while the two stay close; kRound covers
// both. Products of two errors, an extended rounding of an error and the rounding of the
// bound's own arithmetic are second order; the bounds are taken a little wider to cover them.
//
// Zero: a zero passes only when B = 0 as well: every operation was exact, double and extended
// made the same operations on the same values, signed zeros included, and E = D.
//
// Range: every stored value is a finite float, so its magnitude is 0 or between 2^-149 and
// 2^128; every constant (Ku, a1, dt, part, Ke, b1, b2) is a float and 1/a2 lies between 2^-128
// and 2^149. No expression multiplies more than four such factors or divides by more than
// part^2 >= 2^-298, so every nonzero double intermediate lies between 2^-900 and 2^700: no
// double overflows, underflows or turns subnormal, and the relative bounds hold. The reference
// cannot overflow inside an expression either (its exponent range is larger still); its faults
// come only from the stores (a value beyond the float range), from a2 = 0 or part = 0, and from
// e = s x1 at the end. Beyond the float range D converts to infinity (emulated: to the largest
// float), so the test also wants the float short of the largest; a lane that may overflow
// falls back, and the fallback, meeting the overflow, hands the run to the
// reference, as happens for a2 = 0, part = 0 and a fault in e. Float underflow and subnormal
// floats need nothing more: a subnormal float is checked against a spacing smaller than its
// own, a nonzero value that rounds to zero falls back, and neither raises a fault the reference
// would see.

#include "engine/fast_runs.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <xmmintrin.h>  // _mm_getcsr

#include "engine/closed_loop.h"
#include "engine/engine.h"
#include "engine/fast_runs_lanes.h"
#include "engine/float_faults.h"
#include "engine/run_outcome.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/fast_runs.cpp"
#include <hwy/foreach_target.h>  // re-includes this file once per instruction set
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();

namespace modal::lanes::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;
using DI = hn::RebindToSigned<D>;

// Enough independent vectors to hide the latency of a step's dependency chain.
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
constexpr std::size_t kVectors = 4;
#elif HWY_TARGET == HWY_AVX2
constexpr std::size_t kVectors = 3;
#else
constexpr std::size_t kVectors = 4;
#endif

/// The bound of one rounding relative to the double result: 2^-53 for the double operation,
/// 2^-63 for the extended one.
constexpr double kRound = 0x1p-53 + 0x1p-63;
/// kRound with room for the second-order terms of a chain of a few operations.
constexpr double kRoundChain = 0x1p-53 * (1.0 + 0x1p-8);

/// The units of their own that the bounds of x, x' and s may reach (see StepLate).
constexpr std::int64_t kLateSlack = 5;

/// Constants of a batch, in every lane.
struct Constants {
    V Ku, a1, dt, abs_dt, inv_a2, abs_inv_a2, inv_a2_error, inv_a2_dt, part, abs_part, part2;
    V one, ten, round, round_chain, four, error_product, extended_round, widen, float_max,
        float_min, exponent_bits, half_spacing, half, zero_room;
    V round_chain_wide, other_midpoints;
    hn::Vec<DI> low_bits, high_bits, midpoint, sum_slack, s_slack, late_band, late_band_width;
};

/// The controller of each lane.
struct Controller {
    V Ke, abs_Ke, b1, b2;
};

/// The part of a vector of runs' float states that every step changes, each float held
/// exactly in a double.
struct Hot {
    V x, x_d, x_dd, s;
};

/// The part that only controller updates change.
struct Cold {
    V xp1, xp2, u, umax;
};

/// What the stores of one step found, lane by lane.
struct Findings {
    M unsure;                         ///< some store could not be proven
    std::uint64_t unsure_stores = 0;  ///< counted only when asked for
};

HWY_INLINE V ToFloat(D d, V v) {
    const hn::Rebind<float, D> df;
    return hn::PromoteTo(d, hn::DemoteTo(df, v));
}

template <bool kCount>
HWY_INLINE V Record(D d, M live, M certain, V stored, Findings& findings) {
    findings.unsure = hn::Or(findings.unsure, hn::Not(certain));
    if constexpr (kCount) {
        findings.unsure_stores += hn::CountTrue(d, hn::AndNot(certain, live));
    }
    return stored;
}

/// Whether every value within `reach` of `value` rounds to the float `stored` = float(value),
/// short of the largest float (which an emulated conversion also gives for values beyond the
/// range). `reach` must already cover the rounding of its own arithmetic.
///
/// The check needs no second conversion: the values that round to `stored` reach half a float
/// spacing to either side of it, and the test keeps the whole interval strictly inside that,
/// so no tie can be met. `stored` is within half a spacing of `value`, so |value| - |stored|
/// is exact (Sterbenz, or |value| itself when stored is 0). The half spacing away from zero,
/// 2^(e-24) for a float in [2^e, 2^(e+1)), is a power of two taken from the exponent bits of
/// the double that holds the float; toward zero it is the same, except at a power of two,
/// where it is half that. For a subnormal float both are smaller than the real ones. Adding
/// the error to the distance rounds, but rounding is monotone and the half spacing is a
/// double: if the rounded sum is below it, so is the exact one. At 0 the half spacing found is
/// 0 and 2^-1000 stands in for it: no nonzero value or bound is that small (see Range), so a
/// zero passes only when value and bound are both 0, the step was exact in double and in
/// extended alike, and the zero, signed as IEEE arithmetic signs it in both, is E itself. An
/// infinity (a value beyond the float range) never passes.
HWY_INLINE M Certain(D d, const Constants& c, V value, V reach, V& stored) {
    stored = ToFloat(d, value);
    const V magnitude = hn::Abs(stored);
    const V binade = hn::And(magnitude, c.exponent_bits);
    const V outward = hn::Max(hn::Mul(binade, c.half_spacing), c.zero_room);
    const V inward = hn::IfThenElse(hn::Eq(magnitude, binade), hn::Mul(outward, c.half), outward);
    const V beyond = hn::Sub(hn::Abs(value), magnitude);  // exact; > 0: away from zero
    const M fits =
        hn::And(hn::Lt(hn::Add(reach, beyond), outward), hn::Lt(hn::Sub(reach, beyond), inward));
    return hn::And(fits, hn::Lt(magnitude, c.float_max));
}

/// The float a lane stores for the double result `value` whose bound is at most `slack`
/// units in the last place of `value` itself (a bound relative to |value| of beta gives fewer
/// than beta 2^53 of them, |value| being below 2^(e+1) and its unit 2^(e-52)); lanes where that
/// is not certain are marked unsure. Needs no conversion and no bound arithmetic, which is
/// what the stores of every step want.
///
/// For a value in [2^-126, float max) a float keeps the top 24 of its 53 significant bits:
/// the float midpoints next to it lie where its low 29 bits are 2^28 (those of the binade
/// below are 2^27 units or more away). When the low bits are more than `slack` units away from
/// 2^28, every value within the bound lies strictly between the same two midpoints, so it
/// rounds, whatever the rule for ties, as the value itself does: adding 2^28 to its bits and
/// clearing the low 29 (sign and magnitude stay apart, and a carry into the exponent is the
/// rounding up into the next binade) gives that float. Subnormal floats are not kept to 24
/// bits; their lanes fall back. A value of 0 has a bound of 0: it is exact (see Zero).
template <bool kCount>
HWY_INLINE V SettleRelative(D d, const Constants& c, M live, V value, hn::Vec<DI> slack,
                            Findings& findings) {
    const DI di;
    const auto bits = hn::BitCast(di, value);
    const auto from_midpoint = hn::Sub(hn::And(bits, c.low_bits), c.midpoint);
    const M clear = hn::RebindMask(d, hn::Gt(hn::Abs(from_midpoint), slack));
    const V stored = hn::BitCast(d, hn::And(hn::Add(bits, c.midpoint), c.high_bits));
    const V magnitude = hn::Abs(value);
    const M normal =
        hn::And(hn::Lt(magnitude, c.float_max),
                hn::Or(hn::Ge(magnitude, c.float_min), hn::Eq(magnitude, hn::Zero(d))));
    return Record<kCount>(d, live, hn::And(clear, normal), stored, findings);
}

/// The float a lane stores for the double result `value` that lies within `bound` of the
/// extended one; lanes where that is not certain are marked unsure. The bound is widened by a
/// little for the rounding of its own few operations.
template <bool kCount>
HWY_INLINE V Settle(D d, const Constants& c, M live, V value, V bound, Findings& findings) {
    V stored;
    const M certain = Certain(d, c, value, hn::Mul(bound, c.widen), stored);
    return Record<kCount>(d, live, certain, stored, findings);
}

/// The exact error of the double sum `sum` = a + b (Knuth's two-sum): sum + error = a + b.
HWY_INLINE V TwoSumError(V a, V b, V sum) {
    const V b_part = hn::Sub(sum, a);
    return hn::Add(hn::Sub(a, hn::Sub(sum, b_part)), hn::Sub(b, b_part));
}

/// The controller update of a vector of runs: d1, d2, the samples, u and its peak.
template <bool kCount>
HWY_NOINLINE Cold Update(D d, const Constants& c, const Controller& k, const Cold& in, V x, M live,
                         Findings& findings) {
    Cold out;
    // d1 <- (x - xp1) / part: one rounded difference, one rounded quotient by an exact
    // divisor.
    const V n1 = hn::Sub(x, in.xp1);
    const V d1 = hn::Div(n1, c.part);
    const V d1_error =
        hn::Add(hn::Div(hn::Mul(hn::Abs(n1), c.round), c.abs_part), hn::Mul(hn::Abs(d1), c.round));
    const V d1_stored = Settle<kCount>(d, c, live, d1, d1_error, findings);

    // d2 <- ((x - 2 xp1) + xp2) / part^2. 2 xp1 and part^2 are exact. The errors of the two
    // double sums are found exactly (two-sum); when both are zero the sums are exact, so they
    // are exact in extended as well and no rounding term is added: a steady output then gives
    // an exact zero that needs no fallback.
    const V m = hn::Add(in.xp1, in.xp1);
    const V n2a = hn::Sub(x, m);
    const V n2a_err = TwoSumError(x, hn::Neg(m), n2a);
    const V n2 = hn::Add(n2a, in.xp2);
    const V n2_err = TwoSumError(n2a, in.xp2, n2);
    const V exact_part = hn::Add(hn::Abs(n2a_err), hn::Abs(n2_err));
    const M inexact = hn::Ne(exact_part, hn::Zero(d));
    const V extended_part =
        hn::IfThenElseZero(inexact, hn::Mul(hn::Add(hn::Abs(n2a), hn::Abs(n2)), c.extended_round));
    const V d2 = hn::Div(n2, c.part2);
    const V d2_error = hn::Add(hn::Div(hn::Add(exact_part, extended_part), c.part2),
                               hn::Mul(hn::Abs(d2), c.round));
    const V d2_stored = Settle<kCount>(d, c, live, d2, d2_error, findings);

    out.xp2 = in.xp1;
    out.xp1 = x;

    // u <- (((1 - x) - b1 d1) - b2 d2) Ke: b1 d1 and b2 d2 are exact, the three differences
    // and the product by the exact Ke round.
    const V q0 = hn::Sub(c.one, x);
    const V q1 = hn::Sub(q0, hn::Mul(k.b1, d1_stored));
    const V q2 = hn::Sub(q1, hn::Mul(k.b2, d2_stored));
    const V q_err = hn::Mul(hn::Add(hn::Add(hn::Abs(q0), hn::Abs(q1)), hn::Abs(q2)), c.round);
    const V u = hn::Mul(q2, k.Ke);
    const V u_error = hn::Add(hn::Mul(q_err, k.abs_Ke), hn::Mul(hn::Abs(u), c.round));
    out.u = Settle<kCount>(d, c, live, u, u_error, findings);
    out.umax = hn::Max(in.umax, hn::Abs(out.u));
    return out;
}

/// One integration step of a vector of runs, as IntegrateClosedLoop makes it.
template <bool kCount>
HWY_INLINE Hot Step(D d, const Constants& c, const Controller& k, const Hot& in, V ku_u,
                    bool update, const Cold& cold, Cold& cold_out, M live, Findings& findings,
                    bool early) {
    Hot out;

    // x <- x + x' dt and x' <- x' + x'' dt: float times float is exact in double and in
    // extended, so the only rounding is the sum's. It may cancel, but its operands are exact, so
    // the error stays relative to the result.
    // The bound is kRound |value|, widened by 2^-40 as everywhere: 1.001 units of the value.
    out.x = SettleRelative<kCount>(d, c, live, hn::Add(in.x, hn::Mul(in.x_d, c.dt)), c.sum_slack,
                                   findings);
    out.x_d = SettleRelative<kCount>(d, c, live, hn::Add(in.x_d, hn::Mul(in.x_dd, c.dt)),
                                     c.sum_slack, findings);

    // x'' <- x'' + ((Ku u - x') - a1 x'') (1/a2) dt. Ku u and a1 x'' are exact. The two
    // differences round; the first is where Ku u nearly cancels x' late in a run, which is why
    // each bound is relative to its own result. 1/a2 is rounded to extended by the reference
    // and from there to double here: its error is at most 2^-53 of the double. dt is exact.
    // With a = Ku u - x', q = a - a1 x'', r = q/a2 and dx = r dt, the errors are 2^-53 |a| and
    // 2^-53 |q| (carried by |1/a2 dt|), 2^-53 |q/a2| for 1/a2, 2^-53 |r| and 2^-53 |dx| (carried
    // by dt), and 2^-53 |x''| for the sum: at most kRoundChain (|a| |dt/a2| + 4 |dx| + |x''|).
    const V a = hn::Sub(ku_u, out.x_d);  // Ku u, exact, kept since the last update
    const V q = hn::Sub(a, hn::Mul(c.a1, in.x_dd));
    const V dx = hn::Mul(hn::Mul(q, c.inv_a2), c.dt);
    const V x_dd = hn::Add(in.x_dd, dx);
    const V x_dd_error =
        hn::Mul(hn::Add(hn::Add(hn::Mul(hn::Abs(a), c.inv_a2_dt), hn::Mul(hn::Abs(dx), c.four)),
                        hn::Abs(x_dd)),
                c.round_chain);
    out.x_dd = Settle<kCount>(d, c, live, x_dd, x_dd_error, findings);

    if (update) {
        cold_out = Update<kCount>(d, c, k, cold, out.x, live, findings);
    }

    // s <- s + |1 - x| dt. The reference rounds 1 - x to extended and that to double; the lanes
    // round it to double once. The two can differ by one double ulp, at most 2^-52 of it, and
    // |1 - x| dt, a double times a float, rounds in both: p = |1 - x| dt errs by at most
    // 2^-51 |p| (error_product). Then the sum rounds. While x is still exactly 0, early in a
    // run, |1 - x| = 1 and p = dt exactly, and s, a multiple of dt, often lies right on a float
    // midpoint: when the sum's error, found exactly, is zero too, the step was exact in both
    // and D = E.
    const V p = hn::Mul(hn::Abs(hn::Sub(c.one, out.x)), c.dt);
    const V s = hn::Add(in.s, p);
    //
    // p and s have the sign of dt (s starts at 0 and only ever adds such p), so |p| <= |s| and
    // the bound, 2^-51 |p| + kRoundChain |s| widened by 2^-40, is below 5.004 2^-53 |s|: 5.004
    // units of s.
    if (!early) {
        out.s = SettleRelative<kCount>(d, c, live, s, c.s_slack, findings);
        return out;
    }
    const M exact =
        hn::And(hn::And(hn::Eq(out.x, hn::Zero(d)), hn::Eq(TwoSumError(in.s, p, s), hn::Zero(d))),
                hn::Lt(hn::Abs(s), c.float_max));
    Findings probe{hn::FirstN(d, 0)};
    const V s_float = SettleRelative<false>(d, c, live, s, c.s_slack, probe);
    // An exact s on a midpoint rounds to even, as the conversion does.
    out.s = Record<kCount>(d, live, hn::Or(hn::Not(probe.unsure), exact),
                           hn::IfThenElse(exact, ToFloat(d, s), s_float), findings);
    return out;
}

/// The float a double `value` in [2^-126, float max) rounds to, given that it is not a float
/// midpoint: its top 24 significant bits, rounded (see SettleRelative).
HWY_INLINE V RoundToFloat(D d, const Constants& c, V value) {
    const DI di;
    return hn::BitCast(d, hn::And(hn::Add(hn::BitCast(di, value), c.midpoint), c.high_bits));
}

/// How far the low 29 bits of `value` are from its float midpoint, moved so that the units
/// within kLateSlack of it give 0 to 2 kLateSlack.
HWY_INLINE hn::Vec<DI> MidpointBand(const Constants& c, V value) {
    return hn::And(hn::Add(hn::BitCast(DI(), value), c.late_band), c.low_bits);
}

/// Step without a controller update once the run is under way (x has moved), with the stores'
/// checks merged: the same stores and bounds as Step, and a lane is sure of all four or of
/// none. Zeros are left to the fallback here; they are rare once a run has started.
///
/// x, x' and s have bounds of at most 1.001, 1.001 and 5.004 units of themselves (see Step),
/// all within kLateSlack = 5: the lane is clear of their midpoints when the least of their
/// bands exceeds 2 kLateSlack (SettleRelative). For x'' the bound B is computed: the nearest
/// float midpoint of x'' is the one of its own 29 low bits, found by setting those bits to
/// 2^28, at an exact distance (same binade); every other one lies 2^(e-25) or more away, more
/// than |x''| 2^-26. B below both keeps [x'' - B, x'' + B] strictly between two midpoints.
/// All four values in [2^-126, float max) make each round as RoundToFloat rounds it.
HWY_INLINE Hot StepLate(D d, const Constants& c, const Hot& in, V ku_u, M& sure) {
    const DI di;
    Hot out;
    const V x = hn::Add(in.x, hn::Mul(in.x_d, c.dt));
    const V x_d = hn::Add(in.x_d, hn::Mul(in.x_dd, c.dt));
    out.x = RoundToFloat(d, c, x);
    out.x_d = RoundToFloat(d, c, x_d);

    const V a = hn::Sub(ku_u, out.x_d);
    const V q = hn::Sub(a, hn::Mul(c.a1, in.x_dd));
    const V dx = hn::Mul(hn::Mul(q, c.inv_a2), c.dt);
    const V x_dd = hn::Add(in.x_dd, dx);
    const V x_dd_magnitude = hn::Abs(x_dd);
    const V x_dd_error =
        hn::Mul(hn::Add(hn::Add(hn::Mul(hn::Abs(a), c.inv_a2_dt), hn::Mul(hn::Abs(dx), c.four)),
                        x_dd_magnitude),
                c.round_chain_wide);
    out.x_dd = RoundToFloat(d, c, x_dd);
    const V midpoint =
        hn::BitCast(d, hn::Or(hn::And(hn::BitCast(di, x_dd), c.high_bits), c.midpoint));
    const V room =
        hn::Min(hn::Abs(hn::Sub(x_dd, midpoint)), hn::Mul(x_dd_magnitude, c.other_midpoints));

    const V p = hn::Mul(hn::Abs(hn::Sub(c.one, out.x)), c.dt);
    const V s = hn::Add(in.s, p);
    out.s = RoundToFloat(d, c, s);

    const auto band =
        hn::Min(hn::Min(MidpointBand(c, x), MidpointBand(c, x_d)), MidpointBand(c, s));
    const V x_magnitude = hn::Abs(x);
    const V x_d_magnitude = hn::Abs(x_d);
    const V s_magnitude = hn::Abs(s);
    const V least =
        hn::Min(hn::Min(x_magnitude, x_d_magnitude), hn::Min(x_dd_magnitude, s_magnitude));
    const V most =
        hn::Max(hn::Max(x_magnitude, x_d_magnitude), hn::Max(x_dd_magnitude, s_magnitude));
    sure = hn::And(
        hn::And(hn::RebindMask(d, hn::Gt(band, c.late_band_width)), hn::Lt(x_dd_error, room)),
        hn::And(hn::Ge(least, c.float_min), hn::Lt(most, c.float_max)));
    return out;
}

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

/// The constants of a batch of runs of `m`.
Constants MakeConstants(D d, const ModelSettings& m) {
    // The reference rounds 1/a2 to extended once; the lanes round that to double.
    const Wide inv_a2_wide = 1.0L / Lift(m.a2);
    const auto inv_a2 = static_cast<double>(inv_a2_wide);
    const auto dt = static_cast<double>(m.dt);
    const auto part = static_cast<double>(m.part);
    Constants c{};
    c.Ku = hn::Set(d, static_cast<double>(m.Ku));
    c.a1 = hn::Set(d, static_cast<double>(m.a1));
    c.dt = hn::Set(d, dt);
    c.abs_dt = hn::Set(d, std::fabs(dt));
    c.inv_a2 = hn::Set(d, inv_a2);
    c.abs_inv_a2 = hn::Set(d, std::fabs(inv_a2));
    c.inv_a2_error = hn::Set(d, std::fabs(inv_a2) * 0x1p-53);
    c.inv_a2_dt = hn::Set(d, std::fabs(inv_a2 * dt) * (1.0 + 0x1p-50));
    c.part = hn::Set(d, part);
    c.abs_part = hn::Set(d, std::fabs(part));
    c.part2 = hn::Set(d, part * part);  // exact: float times float
    c.one = hn::Set(d, 1.0);
    c.ten = hn::Set(d, static_cast<double>(kErrorIntegralLimit));
    c.round = hn::Set(d, kRound);
    c.round_chain = hn::Set(d, kRoundChain);
    c.four = hn::Set(d, 4.0);
    c.error_product = hn::Set(d, 0x1p-51);
    c.extended_round = hn::Set(d, 0x1p-63);
    c.widen = hn::Set(d, 1.0 + 0x1p-40);
    c.float_max = hn::Set(d, static_cast<double>(std::numeric_limits<float>::max()));
    const hn::RebindToUnsigned<D> du;
    c.exponent_bits = hn::BitCast(d, hn::Set(du, std::uint64_t{0x7FF0000000000000}));
    c.half_spacing = hn::Set(d, 0x1p-24);
    c.half = hn::Set(d, 0.5);
    c.zero_room = hn::Set(d, 0x1p-1000);
    c.float_min = hn::Set(d, static_cast<double>(std::numeric_limits<float>::min()));
    const DI di;
    c.low_bits = hn::Set(di, std::int64_t{(1 << 29) - 1});
    c.high_bits = hn::Set(di, ~std::int64_t{(1 << 29) - 1});
    c.midpoint = hn::Set(di, std::int64_t{1} << 28);
    c.sum_slack = hn::Set(di, std::int64_t{1});
    c.s_slack = hn::Set(di, std::int64_t{5});
    c.late_band = hn::Set(di, (std::int64_t{1} << 28) + kLateSlack);
    c.late_band_width = hn::Set(di, 2 * kLateSlack);
    c.round_chain_wide = hn::Set(d, kRoundChain * (1.0 + 0x1p-40));  // exact: 49 bits
    c.other_midpoints = hn::Set(d, 0x1p-26);

    return c;
}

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
#pragma GCC unroll 4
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

        // t <- t + dt is the same in every lane: computed once per step, in extended precision
        // and rounded to float exactly as the reference does, so the lanes take its steps.
        const auto t_next = static_cast<float>(Lift(t) + Lift(m.dt));
        if (t_next == t) {
            // The clock stands still; the reference knows how such a run ends.
            for (std::size_t v = 0; v < kVectors; ++v) {
                live[v] = hn::FirstN(d, 0);
            }
            break;
        }
        t = t_next;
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

#if HWY_ONCE

namespace modal {
namespace lanes {

HWY_EXPORT(BatchLanes);
HWY_EXPORT(TargetId);
HWY_EXPORT(IntegrateBatch);
HWY_EXPORT(LaneStepOnce);

bool LaneStep(const ModelSettings& settings, const ControllerParameters& parameters, bool update,
              bool early, LaneState& state) {
    return HWY_DYNAMIC_DISPATCH(LaneStepOnce)(settings, parameters, update, early, state);
}

bool ExtendedStep(const ModelSettings& settings, const ControllerParameters& parameters,
                  bool update, LaneState& state) {
    ClearFloatFaults();
    // The same expressions as IntegrateClosedLoop, rounded where it rounds.
    const Wide Ku = Lift(settings.Ku);
    const Wide a1 = Lift(settings.a1);
    const Wide dt = Lift(settings.dt);
    const Wide part = Lift(settings.part);
    const Wide inv_a2 = 1.0L / Lift(settings.a2);
    const auto x_next = static_cast<float>(Lift(state.x) + Lift(state.x_d) * dt);
    const auto x_d_next = static_cast<float>(Lift(state.x_d) + Lift(state.x_dd) * dt);
    state.x_dd = static_cast<float>(
        Lift(state.x_dd) +
        ((Ku * Lift(state.u) - Lift(x_d_next)) - a1 * Lift(state.x_dd)) * inv_a2 * dt);
    state.x = x_next;
    state.x_d = x_d_next;
    if (update) {
        const auto d1 = static_cast<float>((Lift(state.x) - Lift(state.xp1)) / part);
        const auto d2 = static_cast<float>(
            ((Lift(state.x) - 2.0L * Lift(state.xp1)) + Lift(state.xp2)) / (part * part));
        state.xp2 = state.xp1;
        state.xp1 = state.x;
        state.u = static_cast<float>((((1.0L - Lift(state.x)) - Lift(parameters.b1) * Lift(d1)) -
                                      Lift(parameters.b2) * Lift(d2)) *
                                     Lift(parameters.Ke));
        state.umax = std::max(state.umax, std::fabs(state.u));
    }
    const Wide error = Lift(std::fabs(static_cast<double>(1.0L - Lift(state.x))));
    state.s = static_cast<float>(Lift(state.s) + error * dt);
    const bool clean = !FloatFaultPending();
    ClearFloatFaults();
    return clean;
}

namespace {

/// Whether the lanes can integrate runs of these settings at all; the reference takes the
/// others (a fault in every run, or constants the lanes' argument does not cover).
bool LanesHandle(const ModelSettings& m) {
    return std::isfinite(m.Ku) && std::isfinite(m.a1) && std::isfinite(m.a2) && m.a2 != 0.0f &&
           std::isfinite(m.part) && m.part != 0.0f && std::isfinite(m.dt);
}

/// Whether the SIMD unit rounds to nearest and keeps subnormals, as the lanes' argument
/// assumes. The x87 unit of the reference ignores these controls; some libraries set them.
bool SimdRoundsAsAssumed() {
    constexpr unsigned kFlushToZero = 0x8000;
    constexpr unsigned kDenormalsAreZero = 0x0040;
    constexpr unsigned kRoundingControl = 0x6000;
    return (_mm_getcsr() & (kFlushToZero | kDenormalsAreZero | kRoundingControl)) == 0;
}

/// Whether the float clock stands still before tfinite: t + dt rounds back to t. The clock is
/// the same in every lane, so such runs go to the reference at once: integrating a batch of
/// them up to the stall (some 2^24 steps) would be wasted, since the reference makes every one
/// of them again. Remembered for the settings last asked about, as every batch of a sweep asks.
bool ClockStalls(const ModelSettings& m) {
    thread_local struct {
        bool known = false;
        float dt = 0.0f;
        float tfinite = 0.0f;
        bool stalls = false;
    } last;

    if (last.known && std::bit_cast<std::uint32_t>(last.dt) == std::bit_cast<std::uint32_t>(m.dt) &&
        std::bit_cast<std::uint32_t>(last.tfinite) == std::bit_cast<std::uint32_t>(m.tfinite)) {
        return last.stalls;
    }
    // The same rounding as the reference run's clock; finite values below tfinite cannot
    // overflow it, and its flags are cleared before the lanes start.
    const Wide dt = Lift(m.dt);
    float t = 0.0f;
    bool stalls = false;
    while (t < m.tfinite) {
        const auto next = static_cast<float>(Lift(t) + dt);
        if (next == t) {
            stalls = true;
            break;
        }
        t = next;
    }
    last = {true, m.dt, m.tfinite, stalls};
    return stalls;
}

thread_local FastRunStats this_thread_stats;

RunOutcome CancelledOutcome(float alfa) {
    RunOutcome outcome;
    outcome.alfa = alfa;
    return outcome;
}

/// The runs of one batch, at most BatchLanes() of them. Returns false when it was cancelled.
bool RunBatch(const ModelSettings& settings, std::span<const float> alfas,
              std::span<RunOutcome> outcomes, const std::atomic<bool>* cancel, RunsWanted wanted) {
    Batch batch;
    batch.settings = &settings;
    batch.cancel = cancel;
    batch.lanes = alfas.size();
    const bool lanes_handle =
        LanesHandle(settings) && SimdRoundsAsAssumed() && !ClockStalls(settings);
    for (std::size_t i = 0; i < alfas.size(); ++i) {
        outcomes[i] = CancelledOutcome(alfas[i]);
        batch.end[i] = LaneEnd::kReference;
        if (!lanes_handle) {
            continue;
        }
        ClearFloatFaults();
        try {
            ComputeParametersInto(settings, alfas[i], outcomes[i].parameters);
            batch.parameters[i] = outcomes[i].parameters;
            batch.live[i] = true;
        } catch (const FloatingPointError&) {
            // The reference run meets the same fault and reports it.
        }
    }
    ClearFloatFaults();
    HWY_DYNAMIC_DISPATCH(IntegrateBatch)(batch);
    ClearFloatFaults();

    FastRunStats& stats = this_thread_stats;
    stats.lane_steps += batch.lane_steps;
    stats.lane_stores += batch.lane_stores;
    stats.fallback_stores += batch.fallback_stores;
    stats.fallback_steps += batch.fallback_steps;
    if (batch.cancelled) {
        return false;
    }
    for (std::size_t i = 0; i < alfas.size(); ++i) {
        RunOutcome& outcome = outcomes[i];
        if (wanted == RunsWanted::kUpToSweepEnd && i > 0 && EndsSweep(outcomes[i - 1])) {
            // Nobody looks past the run that ends the sweep: the rest stay cancelled.
            return false;
        }
        switch (batch.end[i]) {
            case LaneEnd::kCompleted:
                try {
                    outcome.result.e = StoreFloat(Lift(batch.s[i]) * Lift(settings.x1));
                    outcome.result.umax = batch.umax[i];
                    outcome.kind = RunOutcome::Kind::kCompleted;
                    continue;
                } catch (const FloatingPointError&) {
                    // The reference reports it with everything it stored before.
                }
                break;
            case LaneEnd::kDiverged:
                outcome.kind = RunOutcome::Kind::kDiverged;
                continue;
            case LaneEnd::kReference:
                break;
        }
        ++stats.reference_runs;
        outcome = ReferenceOutcome(settings, alfas[i], cancel);
        if (outcome.kind == RunOutcome::Kind::kCancelled) {
            return false;
        }
    }
    ClearFloatFaults();
    return true;
}

}  // namespace
}  // namespace lanes

FastRunStats& ThisThreadFastRunStats() {
    return lanes::this_thread_stats;
}

const char* FastRunTarget() {
    return hwy::TargetName(HWY_DYNAMIC_DISPATCH(lanes::TargetId)());
}

std::size_t PreferredBatchSize() {
    return HWY_DYNAMIC_DISPATCH(lanes::BatchLanes)();
}

void ComputeRunOutcomes(const ModelSettings& settings, std::span<const float> alfas,
                        std::span<RunOutcome> outcomes, const std::atomic<bool>* cancel,
                        RunsWanted wanted) {
    const std::size_t count = std::min(alfas.size(), outcomes.size());
    const std::size_t batch = PreferredBatchSize();
    std::size_t start = 0;
    while (start < count) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            break;
        }
        const std::size_t size = std::min(batch, count - start);
        // A cancelled batch leaves its own runs cancelled.
        const bool went_on = lanes::RunBatch(settings, alfas.subspan(start, size),
                                             outcomes.subspan(start, size), cancel, wanted);
        start += size;
        if (!went_on) {
            break;
        }
    }
    for (std::size_t i = start; i < count; ++i) {
        outcomes[i] = lanes::CancelledOutcome(alfas[i]);
    }
}

}  // namespace modal

#endif  // HWY_ONCE
