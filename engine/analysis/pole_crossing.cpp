/*
 * Works out at which plant error a loop's pole reaches the unit circle, given one error where the
 * loop is stable and a larger one where it fails. A plant's polynomials are first split into an
 * opened part and three controller parts; the constructor folds the controller into them at six
 * neighbouring nodes, so that each later evaluation is only an interpolation. Find starts from the
 * largest root at the failing end and alternates two Newton iterations, one moving the root in z
 * and one moving the error. Checked then accepts or rejects the crossing. Bisected uses the same
 * interpolated polynomial but asks only whether it is stable.
 */
#include "engine/analysis/pole_crossing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/analysis/companion.h"

namespace modal {
namespace {

/// |z|^2 - 1 this close to 0 is on the circle, as far as the polynomial's rounding tells.
constexpr double kSettledRadius = 1e-14;
/// A step of Newton's iteration this small, relative to the error, ends it.
constexpr double kSettledError = 1e-14;

// Horner's scheme from the top coefficient down, carrying the derivative along. The slope must be
// updated before the value, since it needs the value of the previous stage.
std::complex<double> Evaluate(const ReducedPolynomial& q, std::complex<double> z,
                              std::complex<double>* derivative) {
    std::complex<double> value = q[kReducedDegree];
    std::complex<double> slope = 0.0;
    for (std::size_t i = kReducedDegree; i-- > 0;) {
        slope = slope * z + value;
        value = value * z + q[i];
    }
    *derivative = slope;
    return value;
}

/// The root of `q` that Newton's iteration reaches from `start`; empty when it does not settle.
std::optional<std::complex<double>> NewtonRoot(const ReducedPolynomial& q,
                                               std::complex<double> start) {
    constexpr int kIterations = 40;
    std::complex<double> z = start;
    for (int i = 0; i < kIterations; ++i) {
        std::complex<double> slope;
        const std::complex<double> value = Evaluate(q, z, &slope);
        if (value == 0.0) {
            return z;
        }
        // Written as a negation so that a NaN slope is turned away along with a zero one, before
        // the division.
        if (!(std::norm(slope) > 0.0)) {
            return std::nullopt;
        }
        const std::complex<double> step = value / slope;
        z -= step;
        if (!std::isfinite(z.real()) || !std::isfinite(z.imag())) {
            return std::nullopt;
        }
        // std::norm is the squared modulus, so the tolerance is squared too: 16 eps^2 means a step
        // of at most 4 eps relative to z.
        constexpr double kSettled =
            16.0 * std::numeric_limits<double>::epsilon() * std::numeric_limits<double>::epsilon();
        if (std::norm(step) <= kSettled * std::norm(z)) {
            return z;
        }
    }
    return z;
}

/// The root of `q` of the largest modulus, from the eigenvalues of its companion matrix; empty
/// when they cannot be had.
std::optional<std::complex<double>> LargestRoot(const ReducedPolynomial& q) {
    const double lead = q[kReducedDegree];
    if (!(std::fabs(lead) > 0.0) || !std::isfinite(lead)) {
        return std::nullopt;
    }
    // The leading 1 is implied, so only the coefficients below it are stored, from the constant
    // term up.
    std::array<double, kReducedDegree> monic{};
    for (std::size_t i = 0; i < kReducedDegree; ++i) {
        monic[i] = q[i] / lead;
    }
    std::array<std::complex<double>, kReducedDegree> roots{};
    if (!CompanionEigenvalues<static_cast<int>(kReducedDegree)>(monic.data(), roots.data())) {
        return std::nullopt;
    }
    std::complex<double> largest = 0.0;
    for (const std::complex<double>& root : roots) {
        if (std::norm(root) > std::norm(largest)) {
            largest = root;
        }
    }
    // Polished on the polynomial itself, which the companion matrix's rounding only
    // approximates.
    return NewtonRoot(q, largest);
}

}  // namespace

ReducedParts PartsOf(const LanePlants& plants, std::size_t lane) {
    ReducedParts parts{};
    for (std::size_t part = 0; part < parts.size(); ++part) {
        for (std::size_t i = 0; i < kReducedCoefficients; ++i) {
            parts[part][i] = plants.coefficients[part][i][lane];
        }
    }
    return parts;
}

// Index i here is index i + 1 of the full polynomial, which drops the constant term and so divides
// out one factor z.
ReducedParts PartsOf(const PlantPolynomials& polynomials) {
    ReducedParts parts{};
    for (std::size_t i = 0; i < kReducedCoefficients; ++i) {
        parts[0][i] = polynomials.opened[i + 1];
        for (std::size_t unit = 0; unit < polynomials.per_unit.size(); ++unit) {
            parts[unit + 1][i] = polynomials.per_unit[unit][i + 1];
        }
    }
    return parts;
}

ReducedPolynomial Combined(const ReducedParts& parts, const LaneController& controller, double gain,
                           double radius) {
    const std::array<double, kReducedCoefficients> scale = MonicScales(radius);
    ReducedPolynomial q{};
    for (std::size_t i = 0; i < kReducedCoefficients; ++i) {
        q[i] = parts[0][i] * scale[i] + gain * (ControllerShare(parts, controller, i) * scale[i]);
    }
    return q;
}

PoleCrossing::PoleCrossing(const std::array<ReducedParts, kStencil>& stencil, std::size_t first,
                           double along, double spacing, double gain_slope,
                           const LaneController& controller, double stable, double failing)
    : first_(first),
      along_(along),
      spacing_(spacing),
      gain_slope_(gain_slope),
      stable_(stable),
      failing_(failing) {
    // The loop gain is left out of the share, because it varies with the error and At applies it.
    for (std::size_t m = 0; m < kStencil; ++m) {
        for (std::size_t i = 0; i < kReducedCoefficients; ++i) {
            opened_[m][i] = stencil[m][0][i];
            share_[m][i] = ControllerShare(stencil[m], controller, i);
        }
    }
}

ReducedPolynomial PoleCrossing::At(double error, ReducedPolynomial* slope) const {
    const double gain = 1.0 + error * gain_slope_;
    // Lagrange's weights of the stencil's nodes at u, and their derivatives in the error.
    const double u = error * along_ / spacing_ - static_cast<double>(first_);
    // u counts nodes from the stencil's first. With along 1, spacing 0.0025, first 2 and error
    // 0.01, u is 4 - 2 = 2, so weight[2] is 1, the others are 0 and node 2 is reproduced.
    const double per_error = along_ / spacing_;
    std::array<double, kStencil> weight{};
    std::array<double, kStencil> weight_slope{};
    for (std::size_t m = 0; m < kStencil; ++m) {
        double w = 1.0;
        double dw = 0.0;
        for (std::size_t n = 0; n < kStencil; ++n) {
            if (n == m) {
                continue;
            }
            const double denominator = static_cast<double>(m) - static_cast<double>(n);
            const double factor = (u - static_cast<double>(n)) / denominator;
            // The product rule, one factor at a time: dw has to be updated while w still lacks the
            // new factor.
            dw = dw * factor + w / denominator;
            w *= factor;
        }
        weight[m] = w;
        weight_slope[m] = dw * per_error;
    }
    ReducedPolynomial q{};
    for (std::size_t i = 0; i < kReducedCoefficients; ++i) {
        double opened = 0.0;
        double share = 0.0;
        double opened_slope = 0.0;
        double share_slope = 0.0;
        for (std::size_t m = 0; m < kStencil; ++m) {
            opened += weight[m] * opened_[m][i];
            share += weight[m] * share_[m][i];
            opened_slope += weight_slope[m] * opened_[m][i];
            share_slope += weight_slope[m] * share_[m][i];
        }
        // The gain depends on the error as well, so the slope below gains a third term,
        // gain_slope_ times the share.
        q[i] = opened + gain * share;
        (*slope)[i] = opened_slope + gain * share_slope + gain_slope_ * share;
    }
    return q;
}

std::optional<PoleCrossing::Found> PoleCrossing::Find() const {
    ReducedPolynomial slope{};
    const std::optional<std::complex<double>> outside = LargestRoot(At(failing_, &slope));
    if (!outside || !(std::norm(*outside) >= 1.0)) {
        return std::nullopt;
    }
    // The root is inside the circle at low and on or outside it at high; each pass moves one end
    // to the error just tried, so the bracket only shrinks.
    double low = stable_;
    double high = failing_;
    double error = failing_;
    std::complex<double> root = *outside;
    constexpr int kIterations = 40;
    for (int i = 0; i < kIterations; ++i) {
        const ReducedPolynomial q = At(error, &slope);
        const std::optional<std::complex<double>> next = NewtonRoot(q, root);
        if (!next) {
            return std::nullopt;
        }
        // Each pass starts from the last root, which keeps the iteration on the same pole as the
        // error changes.
        root = *next;
        const double f = std::norm(root) - 1.0;
        (f < 0.0 ? low : high) = error;
        std::complex<double> derivative;
        Evaluate(q, root, &derivative);
        if (std::fabs(f) <= kSettledRadius) {
            return Checked(error, q, root, derivative);
        }
        // dz/dP from q(z(P), P) = 0, and d|z|^2 / dP.
        std::complex<double> unused;
        const std::complex<double> moved = Evaluate(slope, root, &unused);
        const std::complex<double> dz = -moved / derivative;
        const double df = 2.0 * (std::conj(root) * dz).real();
        double next_error = error - f / df;
        // A Newton step that leaves the bracket, or is NaN because df vanished, is replaced by the
        // bracket's midpoint.
        if (!(next_error > low && next_error < high)) {
            next_error = low + (high - low) / 2.0;
        }
        // The root and derivative handed on belong to the previous error, which differs from the
        // new one by no more than the settling tolerance.
        if (!(std::fabs(next_error - error) > kSettledError * error)) {
            return Checked(next_error, q, root, derivative);
        }
        error = next_error;
    }
    // Passes exhausted without settling count as a pole that could not be followed.
    return std::nullopt;
}

bool PoleCrossing::StableAt(double error) const {
    ReducedPolynomial slope{};
    return ReducedSchurStable(At(error, &slope));
}

double PoleCrossing::Bisected() const {
    return LastStable(stable_, failing_, [this](double error) { return StableAt(error); });
}

std::optional<PoleCrossing::Found> PoleCrossing::Checked(double error, const ReducedPolynomial& q,
                                                         std::complex<double> root,
                                                         std::complex<double> derivative) const {
    // Tests a hair below the crossing: for an error of 0.2, about 2e-10 lower. An unstable
    // polynomial there means another pole left the circle earlier, so this crossing is not the
    // first. When the clamp lands on stable_, the test is skipped, as the constructor requires
    // stability there.
    const double below = std::max(stable_, error * (1.0 - 1e-9));
    if (below > stable_ && !StableAt(below)) {
        return std::nullopt;
    }
    // Sums |q_i| |z|^i, the scale of the rounding in q(z); dividing by |q'(z)| turns it into a
    // shift of the root, and by |z| into a relative one. For q = z - 1 at z = 1 this gives 2 / (1
    // * 1) = 2.
    double size = 0.0;
    double power = 1.0;
    const double modulus = std::abs(root);
    for (const double coefficient : q) {
        size += std::fabs(coefficient) * power;
        power *= modulus;
    }
    // At a multiple root the derivative vanishes and the quotient is not finite; it is then
    // reported as infinity, never as NaN.
    const double sensitivity = size / (modulus * std::abs(derivative));
    return Found{
        error, std::isfinite(sensitivity) ? sensitivity : std::numeric_limits<double>::infinity()};
}

}  // namespace modal
