#include "sweep_stability.h"

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <array>
#include <cmath>
#include <cstddef>

#include "float_environment.h"

namespace modal {
namespace {

constexpr auto kSize = static_cast<Eigen::Index>(kLoopStateSize);
using Matrix = Eigen::Matrix<double, kSize, kSize>;

/// The coefficients of a characteristic polynomial, constant term first.
using Polynomial = std::array<double, kLoopStateSize + 1>;

/// A loop whose poles all lie within this radius is stable beyond doubt. The margin dwarfs
/// every rounding on either path: the polynomial's clustered roots move by about the cube root
/// of double's precision, some 1e-5, and so does the spectral radius the eigenvalues give.
constexpr double kSureRadius = 1.0 - 1e-3;

/// det(zI - H) of an upper Hessenberg matrix, by the recurrence over its leading blocks.
Polynomial CharacteristicPolynomial(const Matrix& h) {
    // leading[k] holds the polynomial of the leading k x k block.
    std::array<Polynomial, kLoopStateSize + 1> leading{};
    leading[0][0] = 1.0;
    for (Eigen::Index k = 1; k <= kSize; ++k) {
        Polynomial& p = leading[static_cast<std::size_t>(k)];
        const Polynomial& previous = leading[static_cast<std::size_t>(k - 1)];
        // (z - h_kk) times the block before.
        for (std::size_t i = 0; i < p.size(); ++i) {
            p[i] = (i > 0 ? previous[i - 1] : 0.0) - h(k - 1, k - 1) * previous[i];
        }
        // The entries above the diagonal in column k, each with the subdiagonal product below.
        double subdiagonal = 1.0;
        for (Eigen::Index i = k - 1; i >= 1; --i) {
            subdiagonal *= h(i, i - 1);
            const Polynomial& block = leading[static_cast<std::size_t>(i - 1)];
            const double factor = h(i - 1, k - 1) * subdiagonal;
            for (std::size_t j = 0; j < p.size(); ++j) {
                p[j] -= factor * block[j];
            }
        }
    }
    return leading[kLoopStateSize];
}

/// Whether every root of `p` lies inside the unit circle, by the Schur-Cohn recursion: a
/// polynomial is stable when its constant term is smaller than its leading one and the
/// polynomial (a_n p(z) - a_0 p*(z)) / z, one degree lower, is stable too.
bool SchurStable(Polynomial p) {
    for (std::size_t degree = kLoopStateSize; degree > 0; --degree) {
        const double lead = p[degree];
        const double constant = p[0];
        if (!(std::fabs(constant) < std::fabs(lead))) {
            return false;
        }
        Polynomial next{};
        for (std::size_t i = 1; i <= degree; ++i) {
            next[i - 1] = (lead * p[i] - constant * p[degree - i]) / lead;
        }
        p = next;
    }
    return true;
}

/// Whether every pole of `map` lies within kSureRadius: a fraction of the eigenvalues' cost.
/// Yes means their spectral radius is below 1 too; no decides nothing.
bool SurelyStable(const LoopMap& map) {
    Matrix matrix;
    for (Eigen::Index i = 0; i < kSize; ++i) {
        for (Eigen::Index j = 0; j < kSize; ++j) {
            matrix(i, j) = map[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
        }
    }
    if (!matrix.allFinite()) {
        return false;
    }
    const Eigen::HessenbergDecomposition<Matrix> hessenberg(matrix);
    const Matrix h = hessenberg.matrixH();
    Polynomial p = CharacteristicPolynomial(h);
    // The roots of p(r w) are those of p divided by r.
    double power = 1.0;
    for (double& coefficient : p) {
        coefficient *= power;
        power *= kSureRadius;
    }
    return SchurStable(p);
}

}  // namespace

std::optional<double> SweepStability::Add(float alfa, const ControllerParameters& parameters) {
    const FloatEnvironmentGuard guard;
    if (radii_ == Radii::kForTheRegion && first_unstable_) {
        return std::nullopt;  // the region is found; the later points change nothing of it
    }
    Previous point{alfa, SampledLoopMap(settings_, parameters), false};
    std::optional<LoopPoles> poles;
    if (point.map && !(radii_ == Radii::kForTheRegion && SurelyStable(*point.map))) {
        poles = PolesOf(*point.map);
        point.map.reset();
        point.has_radius = poles.has_value();
    }
    if (poles) {
        if (radii_ == Radii::kEveryPoint &&
            (!best_radius_ || poles->spectral_radius < *best_radius_)) {
            best_damped_ = alfa;
            best_radius_ = poles->spectral_radius;
        }
        if (!first_unstable_ && !poles->Stable()) {
            first_unstable_ = alfa;
            if (PreviousHasRadius()) {
                boundary_ = StabilityBoundary(settings_, static_cast<double>(previous_->alfa),
                                              static_cast<double>(alfa));
            }
        }
    }
    previous_ = point;
    if (!poles || radii_ != Radii::kEveryPoint) {
        return std::nullopt;
    }
    return poles->spectral_radius;
}

bool SweepStability::PreviousHasRadius() const {
    // The quick test may have vouched for the point without the eigenvalues that give it a
    // radius; they seldom fail, but where they do, nothing brackets the crossing.
    return previous_ && (previous_->has_radius || (previous_->map && PolesOf(*previous_->map)));
}

}  // namespace modal
