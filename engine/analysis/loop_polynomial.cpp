#include "loop_polynomial.h"

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <cmath>
#include <cstddef>

namespace modal {
namespace {

constexpr auto kSize = static_cast<Eigen::Index>(kLoopStateSize);
using Matrix = Eigen::Matrix<double, kSize, kSize>;

/// det(zI - H) of an upper Hessenberg matrix, by the recurrence over its leading blocks.
LoopPolynomial HessenbergPolynomial(const Matrix& h) {
    // leading[k] holds the polynomial of the leading k x k block.
    std::array<LoopPolynomial, kLoopStateSize + 1> leading{};
    leading[0][0] = 1.0;
    for (Eigen::Index k = 1; k <= kSize; ++k) {
        LoopPolynomial& p = leading[static_cast<std::size_t>(k)];
        const LoopPolynomial& previous = leading[static_cast<std::size_t>(k - 1)];
        // (z - h_kk) times the block before.
        for (std::size_t i = 0; i < p.size(); ++i) {
            p[i] = (i > 0 ? previous[i - 1] : 0.0) - h(k - 1, k - 1) * previous[i];
        }
        // The entries above the diagonal in column k, each with the subdiagonal product below.
        double subdiagonal = 1.0;
        for (Eigen::Index i = k - 1; i >= 1; --i) {
            subdiagonal *= h(i, i - 1);
            const LoopPolynomial& block = leading[static_cast<std::size_t>(i - 1)];
            const double factor = h(i - 1, k - 1) * subdiagonal;
            for (std::size_t j = 0; j < p.size(); ++j) {
                p[j] -= factor * block[j];
            }
        }
    }
    return leading[kLoopStateSize];
}

}  // namespace

LoopPolynomial CharacteristicPolynomial(const LoopMap& map) {
    Matrix matrix;
    for (Eigen::Index i = 0; i < kSize; ++i) {
        for (Eigen::Index j = 0; j < kSize; ++j) {
            matrix(i, j) = map[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
        }
    }
    const Eigen::HessenbergDecomposition<Matrix> hessenberg(matrix);
    return HessenbergPolynomial(hessenberg.matrixH());
}

bool SchurStable(LoopPolynomial p) {
    // A polynomial is stable when its constant term is smaller than its leading one and the
    // polynomial (a_n p(z) - a_0 p*(z)) / z, one degree lower, is stable too.
    for (std::size_t degree = kLoopStateSize; degree > 0; --degree) {
        const double lead = p[degree];
        const double constant = p[0];
        if (!(std::fabs(constant) < std::fabs(lead))) {
            return false;
        }
        LoopPolynomial next{};
        for (std::size_t i = 1; i <= degree; ++i) {
            next[i - 1] = (lead * p[i] - constant * p[degree - i]) / lead;
        }
        p = next;
    }
    return true;
}

LoopPolynomial RootsOver(LoopPolynomial p, double radius) {
    // The roots of p(r w) are those of p divided by r.
    double power = 1.0;
    for (double& coefficient : p) {
        coefficient *= power;
        power *= radius;
    }
    return p;
}

LoopPolynomial GainPolynomial::At(double gain) const {
    LoopPolynomial p;
    for (std::size_t i = 0; i < p.size(); ++i) {
        p[i] = fixed[i] + gain * per_gain[i];
    }
    return p;
}

GainPolynomial GainPolynomialOf(const LoopMap& map, std::size_t row) {
    LoopMap opened = map;
    opened[row].fill(0.0);
    GainPolynomial polynomial;
    polynomial.fixed = CharacteristicPolynomial(opened);
    const LoopPolynomial closed = CharacteristicPolynomial(map);
    for (std::size_t i = 0; i < closed.size(); ++i) {
        polynomial.per_gain[i] = closed[i] - polynomial.fixed[i];
    }
    return polynomial;
}

}  // namespace modal
