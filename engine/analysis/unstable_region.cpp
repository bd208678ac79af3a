#include "unstable_region.h"

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <array>
#include <cmath>
#include <limits>

#include "engine/core/float_faults.h"
#include "engine/core/synthesis.h"
#include "float_environment.h"
#include "sampled_loop.h"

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

/// One drawn point on the way: whether it has a radius, and whether the radius is at least 1.
struct PointStability {
    bool analysed = false;
    bool unstable = false;
};

PointStability StabilityAt(const ModelSettings& settings, float alfa, bool exact) {
    ControllerParameters parameters;
    try {
        ComputeParametersInto(settings, alfa, parameters);
    } catch (const FloatingPointError&) {
        // The sweep drew the point, so its controller did not fault there; should it fault
        // here, the point has no radius, like a loop that cannot be analysed.
        return {};
    }
    const std::optional<LoopMap> map = SampledLoopMap(settings, parameters);
    if (!map) {
        return {};
    }
    if (!exact && SurelyStable(*map)) {
        return {true, false};
    }
    const std::optional<LoopPoles> poles = PolesOf(*map);
    if (!poles) {
        return {};
    }
    return {true, !poles->Stable()};
}

}  // namespace

std::optional<UnstableRegion> FindUnstableRegion(const ModelSettings& settings,
                                                 std::span<const float> alfas,
                                                 const std::atomic<bool>* cancel) {
    const FloatEnvironmentGuard guard;
    for (std::size_t i = 0; i < alfas.size(); ++i) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            return std::nullopt;
        }
        if (!StabilityAt(settings, alfas[i], false).unstable) {
            continue;
        }
        // As SweepStability has it: the boundary needs a radius at the point before, which the
        // quick test may have vouched for without the eigenvalues that give it.
        UnstableRegion region{alfas[i], std::nullopt};
        if (i > 0 && StabilityAt(settings, alfas[i - 1], true).analysed) {
            region.boundary = StabilityBoundary(settings, static_cast<double>(alfas[i - 1]),
                                                static_cast<double>(alfas[i]));
        }
        return region;
    }
    return std::nullopt;
}

}  // namespace modal
