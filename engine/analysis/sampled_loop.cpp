#include "sampled_loop.h"

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "float_environment.h"

namespace modal {
namespace {

using Matrix = Eigen::Matrix<double, kLoopStateSize, kLoopStateSize>;

// Where each component sits in the state.
constexpr int kX = 0;
constexpr int kXd = 1;
constexpr int kXdd = 2;
constexpr int kXp1 = 3;
constexpr int kXp2 = 4;
constexpr int kU = 5;

/// The loop's constants in double; the controller's are either a run's floats or the double
/// synthesis of a degree of stability between two runs.
struct Loop {
    double dt, part, Ku, a1, a2;
    std::int32_t factor;
    double Ke, b2, b1;
};

std::optional<Loop> LoopOf(const ModelSettings& settings, double Ke, double b2, double b1) {
    const Loop loop{static_cast<double>(settings.dt),
                    static_cast<double>(settings.part),
                    static_cast<double>(settings.Ku),
                    static_cast<double>(settings.a1),
                    static_cast<double>(settings.a2),
                    settings.factor,
                    Ke,
                    b2,
                    b1};
    for (const double value : {loop.dt, loop.part, loop.Ku, loop.a1, loop.a2, Ke, b2, b1}) {
        if (!std::isfinite(value)) {
            return std::nullopt;
        }
    }
    if (loop.dt <= 0.0 || loop.factor <= 0 || loop.part == 0.0 || loop.a2 == 0.0) {
        return std::nullopt;
    }
    return loop;
}

/// One integration step with u held; xp1, xp2 and u stay.
Matrix StepMatrix(const Loop& loop) {
    // As the loop writes it: x'' += ((Ku u - x'_new) - a1 x''_old) / a2 dt, where
    // x'_new = x' + x''_old dt.
    const double h = (1.0 / loop.a2) * loop.dt;
    Matrix step = Matrix::Identity();
    step(kX, kXd) = loop.dt;
    step(kXd, kXdd) = loop.dt;
    step(kXdd, kXd) = -h;
    step(kXdd, kXdd) = 1.0 - h * loop.dt - h * loop.a1;
    step(kXdd, kU) = h * loop.Ku;
    return step;
}

/// The controller update after the period's last step.
Matrix UpdateMatrix(const Loop& loop) {
    // d1 = (x - xp1) / part, d2 = ((x - 2 xp1) + xp2) / part^2, u = -Ke (x + b1 d1 + b2 d2).
    const double by_part = loop.b1 / loop.part;
    const double by_part2 = loop.b2 / (loop.part * loop.part);
    Matrix update = Matrix::Zero();
    update(kX, kX) = 1.0;
    update(kXd, kXd) = 1.0;
    update(kXdd, kXdd) = 1.0;
    update(kXp1, kX) = 1.0;
    update(kXp2, kXp1) = 1.0;
    update(kU, kX) = -loop.Ke * (1.0 + by_part + by_part2);
    update(kU, kXp1) = -loop.Ke * (-by_part - 2.0 * by_part2);
    update(kU, kXp2) = -loop.Ke * by_part2;
    return update;
}

/// base^power by repeated squaring: factor can be 2^31 - 1.
Matrix Power(Matrix base, std::int32_t power) {
    Matrix result = Matrix::Identity();
    while (true) {
        if ((power & 1) != 0) {
            result = result * base;
        }
        power >>= 1;
        if (power == 0) {
            return result;
        }
        // Squared only while a higher bit still needs it: a square past the last bit could
        // overflow for nothing.
        base = base * base;
    }
}

std::optional<Matrix> PeriodMatrix(const std::optional<Loop>& loop) {
    if (!loop) {
        return std::nullopt;
    }
    const Matrix map = UpdateMatrix(*loop) * Power(StepMatrix(*loop), loop->factor);
    if (!map.allFinite()) {
        return std::nullopt;
    }
    return map;
}

LoopMap ToLoopMap(const Matrix& matrix) {
    LoopMap map{};
    for (std::size_t i = 0; i < kLoopStateSize; ++i) {
        for (std::size_t j = 0; j < kLoopStateSize; ++j) {
            map[i][j] = matrix(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
        }
    }
    return map;
}

std::optional<LoopPoles> PolesOfMatrix(const Matrix& matrix) {
    if (!matrix.allFinite()) {
        return std::nullopt;
    }
    const Eigen::EigenSolver<Matrix> solver(matrix, /*computeEigenvectors=*/false);
    if (solver.info() != Eigen::Success || !solver.eigenvalues().allFinite()) {
        return std::nullopt;
    }
    LoopPoles result;
    for (std::size_t i = 0; i < kLoopStateSize; ++i) {
        result.poles[i] = solver.eigenvalues()(static_cast<Eigen::Index>(i));
    }
    std::sort(result.poles.begin(), result.poles.end(),
              [](const std::complex<double>& a, const std::complex<double>& b) {
                  const double abs_a = std::abs(a);
                  const double abs_b = std::abs(b);
                  if (abs_a != abs_b) {
                      return abs_a > abs_b;
                  }
                  return std::arg(a) > std::arg(b);
              });
    result.spectral_radius = std::abs(result.poles[0]);
    return result;
}

std::optional<LoopPoles> PolesOfLoop(const std::optional<Loop>& loop) {
    const std::optional<Matrix> map = PeriodMatrix(loop);
    if (!map) {
        return std::nullopt;
    }
    return PolesOfMatrix(*map);
}

std::optional<Loop> RunLoop(const ModelSettings& settings, const ControllerParameters& parameters) {
    return LoopOf(settings, static_cast<double>(parameters.Ke), static_cast<double>(parameters.b2),
                  static_cast<double>(parameters.b1));
}

/// The controller that places all three continuous poles at -alfa, in double throughout.
std::optional<Loop> SynthesisedLoop(const ModelSettings& settings, double alfa) {
    const double Ku = static_cast<double>(settings.Ku);
    const double Ke = ((alfa * alfa) * alfa) * (static_cast<double>(settings.a2) / Ku);
    const double b2 = 3.0 / (alfa * alfa) - static_cast<double>(settings.a1) / (Ku * Ke);
    const double b1 = 3.0 / alfa - 1.0 / (Ku * Ke);
    return LoopOf(settings, Ke, b2, b1);
}

}  // namespace

std::optional<LoopMap> SampledLoopMap(const ModelSettings& settings,
                                      const ControllerParameters& parameters) {
    const FloatEnvironmentGuard guard;
    const std::optional<Matrix> map = PeriodMatrix(RunLoop(settings, parameters));
    if (!map) {
        return std::nullopt;
    }
    return ToLoopMap(*map);
}

std::optional<LoopPoles> PolesOf(const LoopMap& map) {
    const FloatEnvironmentGuard guard;
    Matrix matrix;
    for (std::size_t i = 0; i < kLoopStateSize; ++i) {
        for (std::size_t j = 0; j < kLoopStateSize; ++j) {
            matrix(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = map[i][j];
        }
    }
    return PolesOfMatrix(matrix);
}

std::optional<LoopPoles> AnalyseSampledLoop(const ModelSettings& settings,
                                            const ControllerParameters& parameters) {
    const FloatEnvironmentGuard guard;
    return PolesOfLoop(RunLoop(settings, parameters));
}

std::optional<double> StabilityBoundary(const ModelSettings& settings, double stable_alfa,
                                        double unstable_alfa) {
    const FloatEnvironmentGuard guard;
    double stable = stable_alfa;
    double unstable = unstable_alfa;
    while (std::fabs(unstable - stable) > kBoundaryTolerance) {
        const double middle = stable + (unstable - stable) / 2.0;
        if (middle == stable || middle == unstable) {
            break;
        }
        const std::optional<LoopPoles> poles = PolesOfLoop(SynthesisedLoop(settings, middle));
        if (!poles) {
            return std::nullopt;
        }
        (poles->Stable() ? stable : unstable) = middle;
    }
    return stable + (unstable - stable) / 2.0;
}

}  // namespace modal
