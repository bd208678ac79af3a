// The kernel that runs several degrees of stability side by side in double-precision SIMD lanes,
// with every stored float proven equal to the one the reference run stores, or recomputed by it.
// fast_runs.cpp compiles it, through batch-inl.h, once per instruction set.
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

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "engine/core/closed_loop.h"
#include "engine/core/model.h"
#include "engine/fast/lanes.h"

// Per-target include guard: foreach_target.h includes this once for each instruction set.
#if defined(MODAL_ENGINE_FAST_KERNEL_INL_H_) == defined(HWY_TARGET_TOGGLE)
#    ifdef MODAL_ENGINE_FAST_KERNEL_INL_H_
#        undef MODAL_ENGINE_FAST_KERNEL_INL_H_
#    else
#        define MODAL_ENGINE_FAST_KERNEL_INL_H_
#    endif

#    include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();

namespace modal::lanes::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;
using DI = hn::RebindToSigned<D>;

// Enough independent vectors to hide the latency of a step's dependency chain.
#    if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
constexpr std::size_t kVectors = 4;
#    elif HWY_TARGET == HWY_AVX2
constexpr std::size_t kVectors = 3;
#    else
constexpr std::size_t kVectors = 4;
#    endif

/// The bound of one rounding relative to the double result: 2^-53 for the double operation,
/// 2^-63 for the extended one.
constexpr double kRound = 0x1p-53 + 0x1p-63;
/// kRound with room for the second-order terms of a chain of a few operations.
constexpr double kRoundChain = 0x1p-53 * (1.0 + 0x1p-8);

/// The units of their own that the bounds of x, x' and s may reach (see StepLate).
constexpr std::int64_t kLateSlack = 5;

/// Constants of a batch, in every lane.
struct Constants {
    V Ku, a1, dt, inv_a2, inv_a2_dt, part, abs_part, part2;
    V one, ten, round, round_chain, four, extended_round, widen, float_max, float_min,
        exponent_bits, half_spacing, half, zero_room;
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
    c.inv_a2 = hn::Set(d, inv_a2);
    c.inv_a2_dt = hn::Set(d, std::fabs(inv_a2 * dt) * (1.0 + 0x1p-50));
    c.part = hn::Set(d, part);
    c.abs_part = hn::Set(d, std::fabs(part));
    c.part2 = hn::Set(d, part * part);  // exact: float times float
    c.one = hn::Set(d, 1.0);
    c.ten = hn::Set(d, static_cast<double>(kErrorIntegralLimit));
    c.round = hn::Set(d, kRound);
    c.round_chain = hn::Set(d, kRoundChain);
    c.four = hn::Set(d, 4.0);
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
    // 2^-51 |p|. Then the sum rounds. While x is still exactly 0, early in a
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

}  // namespace modal::lanes::HWY_NAMESPACE

HWY_AFTER_NAMESPACE();

#endif  // MODAL_ENGINE_FAST_KERNEL_INL_H_
