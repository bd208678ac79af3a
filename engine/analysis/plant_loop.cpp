#include "engine/analysis/plant_loop.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "float_environment.h"

namespace modal {
namespace {

constexpr std::size_t kU = kLoopStateSize - 1;

}  // namespace

GainPolynomial PlantPolynomials::Under(const ControllerParameters& parameters) const {
    const auto Ke = static_cast<double>(parameters.Ke);
    const auto b1 = static_cast<double>(parameters.b1);
    const auto b2 = static_cast<double>(parameters.b2);
    GainPolynomial polynomial;
    polynomial.fixed = opened;
    for (std::size_t i = 0; i < polynomial.per_gain.size(); ++i) {
        polynomial.per_gain[i] = Ke * (per_unit[0][i] + b1 * per_unit[1][i] + b2 * per_unit[2][i]);
    }
    return polynomial;
}

std::optional<PlantPolynomials> PlantPolynomialsOf(const ModelSettings& settings,
                                                   const PlantScale& plant,
                                                   PolynomialVariable variable) {
    const FloatEnvironmentGuard guard;
    const std::optional<LoopParts> parts = SampledLoopParts(settings, plant);
    if (!parts) {
        return std::nullopt;
    }
    // A unit controller may close the loop so weakly that its polynomial differs from the
    // opened one's only in digits double does not keep: Ku 1e-30 makes the loop gain 1e-30 per
    // unit of Ke. Each row is scaled by a power of 2 (exactly) to a loop gain about 1, and the
    // difference scaled back. Its own entry for u is u's way round the loop in one period, the
    // loop gain's measure.
    std::array<LoopMap, 3> closed_maps{};
    std::array<double, 3> scales{};
    LoopMap together = parts->opened;
    for (std::size_t unit = 0; unit < parts->controller_rows.size(); ++unit) {
        const std::array<double, kLoopStateSize>& row = parts->controller_rows[unit];
        const double gain = std::fabs(row[kU]);
        scales[unit] =
            gain > 0.0 && std::isfinite(gain) ? std::exp2(-std::round(std::log2(gain))) : 1.0;
        closed_maps[unit] = parts->opened;
        for (std::size_t j = 0; j < kLoopStateSize; ++j) {
            closed_maps[unit][kU][j] = row[j] * scales[unit];
            together[kU][j] += closed_maps[unit][kU][j];
        }
    }
    // One balance for all four maps, the one of a loop that the three rows close together: the
    // opened map alone, its u row zero, could not scale u's column, whose size (Ku) would then
    // swamp the rest.
    const LoopScales balance = BalancingOf(together);
    // In w = z - 1 the balanced map less the identity, a similarity too.
    const auto polynomial_of = [&](const LoopMap& map) {
        LoopMap similar = SimilarLoopMap(map, balance);
        if (variable == PolynomialVariable::kShifted) {
            for (std::size_t i = 0; i < kLoopStateSize; ++i) {
                similar[i][i] -= 1.0;
            }
        }
        return CharacteristicPolynomial(similar);
    };
    PlantPolynomials polynomials;
    polynomials.opened = polynomial_of(parts->opened);
    for (std::size_t unit = 0; unit < closed_maps.size(); ++unit) {
        const LoopPolynomial closed = polynomial_of(closed_maps[unit]);
        for (std::size_t i = 0; i < closed.size(); ++i) {
            polynomials.per_unit[unit][i] = (closed[i] - polynomials.opened[i]) / scales[unit];
        }
    }
    return polynomials;
}

}  // namespace modal
