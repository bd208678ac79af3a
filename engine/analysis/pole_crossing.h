#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <optional>

#include "engine/analysis/plant_loop.h"
#include "engine/analysis/schur_lanes.h"

namespace modal {

/// A reduced polynomial (see kReducedDegree), coefficients from z^0 up.
using ReducedPolynomial = std::array<double, kReducedCoefficients>;

/// One plant's reduced polynomials as LanePlants splits them: the opened loop, then per unit of
/// Ke, Ke b1 and Ke b2.
using ReducedParts = std::array<ReducedPolynomial, 4>;

/// Lane `lane`'s parts out of a block.
ReducedParts PartsOf(const LanePlants& plants, std::size_t lane);

/// A plant's parts out of its polynomials: their constant terms, which no root owns, dropped.
ReducedParts PartsOf(const PlantPolynomials& polynomials);

/// The controller's share of the coefficient of z^i: the lanes' arithmetic, operation for
/// operation.
inline double ControllerShare(const ReducedParts& parts, const LaneController& controller,
                              std::size_t i) {
    return controller.Ke *
           ((parts[1][i] + controller.b1 * parts[2][i]) + controller.b2 * parts[3][i]);
}

/// The reduced polynomial of a plant's loop under `controller` with the loop gain `gain`, its
/// roots divided by `radius`: the lanes' arithmetic, operation for operation, so that it agrees
/// with StableInLanes to the last bit.
ReducedPolynomial Combined(const ReducedParts& parts, const LaneController& controller, double gain,
                           double radius);

/// The last point between `low` (stable) and `high` (not) that `stable` says is stable, by
/// halving to adjacent doubles.
template <class Stable>
double LastStable(double low, double high, Stable stable) {
    constexpr int kHalvings = 200;
    for (int i = 0; i < kHalvings; ++i) {
        const double middle = low + (high - low) / 2.0;
        if (!(middle > low && middle < high)) {
            break;
        }
        (stable(middle) ? low : high) = middle;
    }
    return low;
}

/// Where a pole of the loops along a ray of plants crosses the unit circle within one step of
/// the plant error: the plants' polynomials interpolated between nodes evenly spaced along the
/// ray, the crossing followed by Newton's iteration in the error and the pole itself by Newton's
/// iteration in z.
class PoleCrossing {
public:
    /// How many nodes the interpolation takes: quintic, so that its error (some h^6 times the
    /// plants' sixth derivative) stays below the crossing's own rounding even where a2 nears 0.
    static constexpr std::size_t kStencil = 6;

    /// The ray's plant at the error P lies `along` P out; node k lies k `spacing` out, and
    /// `stencil` holds the nodes from `first` on. The loop gain is 1 + P `gain_slope`. The loop
    /// is stable at the error `stable` and fails at `failing`.
    PoleCrossing(const std::array<ReducedParts, kStencil>& stencil, std::size_t first, double along,
                 double spacing, double gain_slope, const LaneController& controller, double stable,
                 double failing);

    /// Where a followed pole reaches the circle.
    struct Found {
        double error = 0.0;
        /// How much the root moves, relative to its size, per relative rounding of the
        /// polynomial's coefficients: large where poles cluster.
        double conditioning = 0.0;
    };

    /// The error where the pole reaches the circle, or empty when it could not be followed.
    std::optional<Found> Find() const;

    /// The error where the polynomials' own test turns from stable to not, by halving the step:
    /// for a pole that cannot be followed.
    double Bisected() const;

private:
    /// The polynomial at `error`, and its derivative in the error.
    ReducedPolynomial At(double error, ReducedPolynomial* slope) const;

    /// Whether the polynomial at `error` is stable, by the lanes' test.
    bool StableAt(double error) const;

    /// The crossing at `error` when no other pole has left the circle before the one followed:
    /// the polynomial is stable just below it. `q` is the polynomial there, `root` the pole,
    /// `derivative` q' at it.
    std::optional<Found> Checked(double error, const ReducedPolynomial& q,
                                 std::complex<double> root, std::complex<double> derivative) const;

    std::size_t first_;
    double along_;
    double spacing_;
    double gain_slope_;
    double stable_;
    double failing_;
    std::array<ReducedPolynomial, kStencil> opened_{};
    std::array<ReducedPolynomial, kStencil> share_{};
};

}  // namespace modal
