#include "engine/analysis/crossings.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <optional>

#include "engine/analysis/companion.h"

namespace modal {
namespace {

constexpr std::size_t kDegree = kLoopStateSize;

/// A real polynomial, constant term first.
using Real = std::vector<double>;

/// `p` (constant term first) at `x`, by Horner's rule.
template <class Polynomial, class Value>
Value Evaluate(const Polynomial& p, Value x) {
    Value value = 0.0;
    for (std::size_t i = p.size(); i-- > 0;) {
        value = value * x + p[i];
    }
    return value;
}

/// The two real halves of a polynomial in w at w = 2js / (1 - js), times (1 - js)^n: the even
/// real part and the odd imaginary part, as polynomials in s.
struct HalfTangent {
    Real real;
    Real imaginary;
};

HalfTangent HalfTangentOf(const ShiftedPolynomial& p) {
    // (2js)^k (1 - js)^(n-k) has j^m s^m times 2^k C(n-k, i) (-1)^i in its coefficient of s^m,
    // m = k + i: the whole polynomial is a real sum times j^m at each power.
    HalfTangent half;
    half.real.assign(kDegree + 1, 0.0);
    half.imaginary.assign(kDegree + 1, 0.0);
    std::array<double, kDegree + 1> sum{};
    for (std::size_t k = 0; k <= kDegree; ++k) {
        const std::size_t rest = kDegree - k;
        double choose = 1.0;
        for (std::size_t i = 0; i <= rest; ++i) {
            sum[k + i] +=
                p[k] * std::ldexp(1.0, static_cast<int>(k)) * choose * ((i % 2 == 0) ? 1.0 : -1.0);
            choose = choose * static_cast<double>(rest - i) / static_cast<double>(i + 1);
        }
    }
    for (std::size_t m = 0; m <= kDegree; ++m) {
        // j^m: 1, j, -1, -j, ...
        const double sign = (m % 4 < 2) ? 1.0 : -1.0;
        (m % 2 == 0 ? half.real : half.imaginary)[m] = sign * sum[m];
    }
    return half;
}

Real Product(const Real& a, const Real& b) {
    Real product(a.size() + b.size() - 1, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < b.size(); ++j) {
            product[i + j] += a[i] * b[j];
        }
    }
    return product;
}

/// a + `sign` b, `sign` 1 or -1.
Real Sum(const Real& a, const Real& b, double sign = 1.0) {
    Real sum(std::max(a.size(), b.size()), 0.0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum[i] += a[i];
    }
    for (std::size_t i = 0; i < b.size(); ++i) {
        sum[i] += sign * b[i];
    }
    return sum;
}

/// The coefficients of the powers `offset`, `offset` + 2, ...: an even polynomial (offset 0) or
/// an odd one over s (offset 1) as a polynomial in u = s^2.
Real InSquares(const Real& p, std::size_t offset) {
    Real in_u;
    for (std::size_t i = offset; i < p.size(); i += 2) {
        in_u.push_back(p[i]);
    }
    return in_u;
}

/// CompanionEigenvalues of a degree below kDegree known only at run time.
bool EigenvaluesOfDegree(const std::array<double, kDegree>& monic, std::size_t degree,
                         std::array<std::complex<double>, kDegree>& eigenvalues) {
    switch (degree) {
        case 1:
            eigenvalues[0] = -monic[0];
            return std::isfinite(monic[0]);
        case 2:
            return CompanionEigenvalues<2>(monic.data(), eigenvalues.data());
        case 3:
            return CompanionEigenvalues<3>(monic.data(), eigenvalues.data());
        case 4:
            return CompanionEigenvalues<4>(monic.data(), eigenvalues.data());
        case 5:
            return CompanionEigenvalues<5>(monic.data(), eigenvalues.data());
        case 6:
            return CompanionEigenvalues<6>(monic.data(), eigenvalues.data());
        default:
            return false;
    }
}

/// The positive real roots of `p`, ascending: the eigenvalues of its companion matrix, the
/// variable scaled first so that the coefficients are of like sizes, each root polished by
/// Newton's iteration on `p` itself.
std::vector<double> PositiveRoots(Real p) {
    double largest = 0.0;
    for (const double c : p) {
        largest = std::max(largest, std::fabs(c));
    }
    if (!(largest > 0.0) || !std::isfinite(largest)) {
        return {};
    }
    // Coefficients below the rounding of the largest are noise: a power they lead is no root's.
    const double noise = largest * 1e-14;
    while (!p.empty() && std::fabs(p.back()) <= noise) {
        p.pop_back();
    }
    std::size_t zeros = 0;
    while (zeros < p.size() && p[zeros] == 0.0) {
        ++zeros;
    }
    p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(zeros));
    if (p.size() < 2) {
        return {};
    }
    const std::size_t degree = p.size() - 1;
    // u = scale v, scale the geometric mean of the roots' sizes.
    const double scale =
        std::pow(std::fabs(p.front()) / std::fabs(p.back()), 1.0 / static_cast<double>(degree));
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        return {};
    }
    if (degree > kDegree) {
        return {};
    }
    std::array<std::complex<double>, kDegree> eigenvalues{};
    const double lead = p.back() * std::pow(scale, static_cast<double>(degree));
    std::array<double, kDegree> monic{};
    double power = 1.0;
    for (std::size_t i = 0; i < degree; ++i) {
        monic[i] = p[i] * power / lead;
        power *= scale;
    }
    if (!EigenvaluesOfDegree(monic, degree, eigenvalues)) {
        return {};
    }
    Real derivative(degree, 0.0);
    for (std::size_t i = 1; i <= degree; ++i) {
        derivative[i - 1] = static_cast<double>(i) * p[i];
    }
    std::vector<double> roots;
    for (std::size_t i = 0; i < degree; ++i) {
        const std::complex<double> v = eigenvalues[i];
        // A pair of real roots close together comes out a little complex.
        if (!(v.real() > 0.0) || std::fabs(v.imag()) > 1e-6 * std::abs(v)) {
            continue;
        }
        double u = v.real() * scale;
        for (int step = 0; step < 4; ++step) {
            const double slope = Evaluate(derivative, u);
            if (!(slope != 0.0)) {
                break;
            }
            const double next = u - Evaluate(p, u) / slope;
            if (!(next > 0.0) || !std::isfinite(next) || std::fabs(next - u) > 0.5 * u) {
                break;
            }
            u = next;
        }
        roots.push_back(u);
    }
    std::sort(roots.begin(), roots.end());
    return roots;
}

double AngleOf(double u) {
    return 2.0 * std::atan(std::sqrt(u));
}

}  // namespace

LoopCrossings CrossingsOf(const ShiftedPolynomial& opened, const ShiftedPolynomial& per_gain) {
    const HalfTangent f = HalfTangentOf(opened);
    const HalfTangent g = HalfTangentOf(per_gain);
    // G conj F = (gr + j gi)(fr - j fi): Im = gi fr - gr fi, odd in s; |G|^2 - |F|^2 even.
    const Real imaginary = Sum(Product(g.imaginary, f.real), Product(g.real, f.imaginary), -1.0);
    const Real sizes = Sum(Sum(Product(g.real, g.real), Product(g.imaginary, g.imaginary)),
                           Sum(Product(f.real, f.real), Product(f.imaginary, f.imaginary)), -1.0);
    LoopCrossings crossings;
    for (const double u : PositiveRoots(InSquares(imaginary, 1))) {
        const double theta = AngleOf(u);
        // L is negative there, not positive; and G conj F vanishes too where an open-loop pole
        // lies on the circle, L infinite: no crossover.
        const std::complex<double> value = OpenLoopAt(opened, per_gain, theta);
        if (std::isfinite(std::abs(value)) && value.real() < 0.0 &&
            std::fabs(value.imag()) <= 1e-6 * std::abs(value)) {
            crossings.phase.push_back(theta);
        }
    }
    // At θ = π, s is infinite: L(-1) itself.
    const std::complex<double> at_nyquist = Evaluate(per_gain, std::complex<double>(-2.0)) /
                                            Evaluate(opened, std::complex<double>(-2.0));
    if (std::isfinite(at_nyquist.real()) && at_nyquist.real() < 0.0) {
        crossings.phase.push_back(std::numbers::pi);
    }
    for (const double u : PositiveRoots(InSquares(sizes, 0))) {
        crossings.gain.push_back(AngleOf(u));
    }
    return crossings;
}

std::complex<double> OpenLoopAt(const ShiftedPolynomial& opened, const ShiftedPolynomial& per_gain,
                                double theta) {
    const double half_sine = std::sin(theta / 2.0);
    // At π exactly, so that L(-1) comes out real, as a real loop's is.
    const std::complex<double> w =
        theta == std::numbers::pi
            ? std::complex<double>(-2.0, 0.0)
            : std::complex<double>(-2.0 * half_sine * half_sine, std::sin(theta));
    return Evaluate(per_gain, w) / Evaluate(opened, w);
}

}  // namespace modal
