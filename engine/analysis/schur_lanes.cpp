// The Schur-Cohn test side by side in SIMD lanes: the plant error's search asks it some ten
// thousand times a point. Compiled here once per instruction set; the one the processor
// offers is chosen at run time.

#include "engine/analysis/schur_lanes.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/analysis/schur_lanes.cpp"
#include <hwy/foreach_target.h>  // re-includes this file once per instruction set
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();

namespace modal::schur::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

/// The recursion without divisions: each polynomial is replaced by lead p - constant p*, one
/// degree lower, which has as many roots inside the circle as p when |constant| < |lead|. The
/// coefficients square in size at each of the five levels, which double holds for any
/// polynomial whose coefficients stay below 1e19; beyond, the recursion overflows, and the
/// test of finiteness at the end says unstable. Only multiplications, subtractions and
/// comparisons, never fused: every instruction set rounds them alike.
template <class D, class V = hn::Vec<D>>
HWY_INLINE auto Stable(D d, V a0, V a1, V a2, V a3, V a4) {
    // Level 5 of a monic polynomial: its leading coefficient 1 multiplies nothing.
    auto ok = hn::Lt(hn::Abs(a0), hn::Set(d, 1.0));
    const V b0 = hn::Sub(a1, hn::Mul(a0, a4));
    const V b1 = hn::Sub(a2, hn::Mul(a0, a3));
    const V b2 = hn::Sub(a3, hn::Mul(a0, a2));
    const V b3 = hn::Sub(a4, hn::Mul(a0, a1));
    const V b4 = hn::Sub(hn::Set(d, 1.0), hn::Mul(a0, a0));
    ok = hn::And(ok, hn::Lt(hn::Abs(b0), hn::Abs(b4)));
    const V c0 = hn::Sub(hn::Mul(b4, b1), hn::Mul(b0, b3));
    const V c1 = hn::Mul(b2, hn::Sub(b4, b0));
    const V c2 = hn::Sub(hn::Mul(b4, b3), hn::Mul(b0, b1));
    const V c3 = hn::Sub(hn::Mul(b4, b4), hn::Mul(b0, b0));
    ok = hn::And(ok, hn::Lt(hn::Abs(c0), hn::Abs(c3)));
    const V d0 = hn::Sub(hn::Mul(c3, c1), hn::Mul(c0, c2));
    const V d1 = hn::Sub(hn::Mul(c3, c2), hn::Mul(c0, c1));
    const V d2 = hn::Sub(hn::Mul(c3, c3), hn::Mul(c0, c0));
    ok = hn::And(ok, hn::Lt(hn::Abs(d0), hn::Abs(d2)));
    const V e0 = hn::Mul(d1, hn::Sub(d2, d0));
    const V e1 = hn::Sub(hn::Mul(d2, d2), hn::Mul(d0, d0));
    ok = hn::And(ok, hn::Lt(hn::Abs(e0), hn::Abs(e1)));
    // An overflow on the way leaves infinities or NaN behind; they must not pass for stable.
    const V largest = hn::Set(d, std::numeric_limits<double>::max());
    return hn::And(ok, hn::Le(hn::Abs(e1), largest));
}

void StableInLanes(const LanePlants& block, std::size_t plants, const LaneController& controller,
                   const double* gains, std::size_t gain_count, double radius,
                   std::uint32_t* stable) {
    const hn::ScalableTag<double> d;
    const std::size_t lanes = hn::Lanes(d);
    // radius^(i - 5), applied to the coefficient of z^i: the roots of q(r z) / r^5 are q's over
    // r, and its leading coefficient stays 1.
    const std::array<double, kReducedCoefficients> power = MonicScales(radius);
    const auto Ke = hn::Set(d, controller.Ke);
    const auto b1 = hn::Set(d, controller.b1);
    const auto b2 = hn::Set(d, controller.b2);
    for (std::size_t g = 0; g < gain_count; ++g) {
        stable[g] = 0;
    }
    for (std::size_t first = 0; first < plants; first += lanes) {
        using V = hn::Vec<decltype(d)>;
        // Each coefficient scaled by radius^i once, before the gains share it.
        V opened[kReducedCoefficients];
        V share[kReducedCoefficients];
        for (std::size_t i = 0; i < kReducedCoefficients; ++i) {
            const auto& c = block.coefficients;
            const auto scale = hn::Set(d, power[i]);
            opened[i] = hn::Mul(hn::Load(d, c[0][i].data() + first), scale);
            const V by_b1 = hn::Mul(b1, hn::Load(d, c[2][i].data() + first));
            const V by_b2 = hn::Mul(b2, hn::Load(d, c[3][i].data() + first));
            share[i] = hn::Mul(
                hn::Mul(Ke, hn::Add(hn::Add(hn::Load(d, c[1][i].data() + first), by_b1), by_b2)),
                scale);
        }
        const std::size_t valid = plants - first < lanes ? plants - first : lanes;
        const std::uint32_t mask = valid >= 32 ? ~0u : (1u << valid) - 1u;
        const auto take = [&](std::size_t g, auto ok) {
            std::uint8_t bits[8] = {};
            hn::StoreMaskBits(d, ok, bits);
            std::uint32_t word = 0;
            for (std::size_t byte = 0; byte < (lanes + 7) / 8 && byte < 4; ++byte) {
                word |= static_cast<std::uint32_t>(bits[byte]) << (8 * byte);
            }
            stable[g] |= (word & mask) << first;
        };
        const auto polynomial = [&](std::size_t g, V* q) {
            const auto gain = hn::Set(d, gains[g]);
            for (std::size_t i = 0; i < kReducedCoefficients; ++i) {
                q[i] = hn::Add(opened[i], hn::Mul(gain, share[i]));
            }
        };
        // Two gains at a time: their recursions are independent, and each alone waits on its
        // own products level by level.
        std::size_t g = 0;
        for (; g + 1 < gain_count; g += 2) {
            V p[kReducedCoefficients];
            V q[kReducedCoefficients];
            polynomial(g, p);
            polynomial(g + 1, q);
            const auto ok_p = Stable(d, p[0], p[1], p[2], p[3], p[4]);
            const auto ok_q = Stable(d, q[0], q[1], q[2], q[3], q[4]);
            take(g, ok_p);
            take(g + 1, ok_q);
        }
        if (g < gain_count) {
            V p[kReducedCoefficients];
            polynomial(g, p);
            take(g, Stable(d, p[0], p[1], p[2], p[3], p[4]));
        }
    }
}

std::int64_t TargetId() {
    return HWY_TARGET;
}

bool ReducedStable(const double* q) {
    const hn::CappedTag<double, 1> d;
    // A polynomial interpolated between monic ones is monic but for its rounding.
    const double lead = q[kReducedDegree];
    const auto monic = [&](std::size_t i) { return hn::Set(d, lead == 1.0 ? q[i] : q[i] / lead); };
    const auto ok = Stable(d, monic(0), monic(1), monic(2), monic(3), monic(4));
    return hn::AllTrue(d, ok);
}

}  // namespace modal::schur::HWY_NAMESPACE

HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace modal {
namespace schur {

HWY_EXPORT(StableInLanes);
HWY_EXPORT(ReducedStable);
HWY_EXPORT(TargetId);

}  // namespace schur

void StableInLanes(const LanePlants& block, std::size_t plants, const LaneController& controller,
                   std::span<const double> gains, double radius, std::span<std::uint32_t> stable) {
    HWY_DYNAMIC_DISPATCH(schur::StableInLanes)
    (block, plants, controller, gains.data(), gains.size(), radius, stable.data());
}

bool ReducedSchurStable(const std::array<double, kReducedCoefficients>& q) {
    return HWY_DYNAMIC_DISPATCH(schur::ReducedStable)(q.data());
}

const char* SchurLanesTarget() {
    return hwy::TargetName(HWY_DYNAMIC_DISPATCH(schur::TargetId)());
}

}  // namespace modal

#endif  // HWY_ONCE
