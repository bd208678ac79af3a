#include "sampled_loop.h"

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/core/reference_step.h"
#include "engine/core/synthesis.h"
#include "float_environment.h"

namespace modal {
namespace {

using Matrix = Eigen::Matrix<double, kLoopStateSize, kLoopStateSize>;
using Vector = Eigen::Matrix<double, kLoopStateSize, 1>;

// Where each component sits in the state.
constexpr int kX = 0;
constexpr int kXd = 1;
constexpr int kXdd = 2;
constexpr int kXp1 = 3;
constexpr int kXp2 = 4;
constexpr int kU = 5;

/// The core's step in double throughout, nothing rounded to float, about the set point 0: it
/// then maps the loop's deviations from its equilibrium (x = 1, everything else 0) linearly, and
/// a unit state in gives a column of the step's matrix out.
struct DeviationArithmetic {
    using Stored = double;
    using Wide = double;

    static constexpr Wide kSetPoint = 0.0;

    static constexpr Wide Lift(Stored value) { return value; }

    /// The settings and a run's controller are floats.
    static constexpr Wide Lift(float value) { return static_cast<Wide>(value); }

    static constexpr Stored Store(Wide value) { return value; }

    /// The analysis has no fault to report: what overflows makes its answer unavailable.
    static constexpr Stored StoreChecked(Wide value) { return value; }
};

using Constants = BasicStepConstants<DeviationArithmetic>;
using State = BasicRunState<double>;

/// A controller synthesised in double, for a degree of stability between two runs.
struct Coefficients {
    double Ke = 0.0;
    double b2 = 0.0;
    double b1 = 0.0;
};

/// One step of the core with u held (`update` false) or recomputed, as a matrix.
Matrix StepMatrix(const Constants& k, bool update) {
    Matrix step;
    for (int j = 0; j < static_cast<int>(kLoopStateSize); ++j) {
        Vector unit = Vector::Unit(j);
        State state;
        state.x = unit(kX);
        state.x_d = unit(kXd);
        state.x_dd = unit(kXdd);
        state.xp1 = unit(kXp1);
        state.xp2 = unit(kXp2);
        state.u = unit(kU);
        ReferenceStep(k, state, [update] { return update; });
        step.col(j) << state.x, state.x_d, state.x_dd, state.xp1, state.xp2, state.u;
    }
    return step;
}

/// base^power by repeated squaring: factor can be 2^31 - 1.
Matrix Power(Matrix base, std::int32_t power) {
    Matrix result = Matrix::Identity();
    while (power > 0) {
        if ((power & 1) != 0) {
            result = result * base;
        }
        power >>= 1;
        // Squared only while a higher bit still needs it: a square past the last bit could
        // overflow for nothing.
        if (power != 0) {
            base = base * base;
        }
    }
    return result;
}

/// One sampling period of the loop of `settings`' plant scaled by `plant`: the held steps as
/// one matrix, and the step that updates the controller.
struct Period {
    template <class Parameters>
    Period(const ModelSettings& settings, const Parameters& parameters, const PlantScale& plant)
        : constants(settings, parameters) {
        // Scaled in double, after the settings' floats are lifted: a plant between two floats
        // is still a plant of its own.
        constants.Ku *= plant.Ku;
        constants.a1 *= plant.a1;
        constants.inv_a2 /= plant.a2;
        // A period runs from just after one update to just after the next, as the run counts
        // it.
        UpdateSchedule schedule(settings.factor);
        const std::int32_t held = schedule.HeldStepsLeft();
        schedule.SkipHeldSteps();
        updates = schedule.Due();
        held_power = Power(StepMatrix(constants, false), held);
    }

    /// The period's last step under the controller of `k`.
    Matrix Update(const Constants& k) const { return StepMatrix(k, updates); }

    Constants constants;
    bool updates = true;
    Matrix held_power;
};

/// The one-period map of the loop of `settings` under the controller `parameters`, or nothing
/// when that loop cannot run or its map leaves the range of double.
template <class Parameters>
std::optional<Matrix> PeriodMatrix(const ModelSettings& settings, const Parameters& parameters,
                                   const PlantScale& plant = {}) {
    if (DefectOf(settings) != LoopDefect::kNone) {
        return std::nullopt;
    }
    for (const double value :
         {static_cast<double>(parameters.Ke), static_cast<double>(parameters.b2),
          static_cast<double>(parameters.b1)}) {
        if (!std::isfinite(value)) {
            return std::nullopt;
        }
    }
    const Period period(settings, parameters, plant);
    Matrix map = period.Update(period.constants) * period.held_power;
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

Matrix FromLoopMap(const LoopMap& map) {
    Matrix matrix;
    for (std::size_t i = 0; i < kLoopStateSize; ++i) {
        for (std::size_t j = 0; j < kLoopStateSize; ++j) {
            matrix(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = map[i][j];
        }
    }
    return matrix;
}

/// The sum of the magnitudes off the diagonal, in row `i` (`row` true) or column `i`.
double OffDiagonal(const Matrix& matrix, int i, bool row) {
    double sum = 0.0;
    for (int j = 0; j < static_cast<int>(kLoopStateSize); ++j) {
        if (j != i) {
            sum += std::fabs(row ? matrix(i, j) : matrix(j, i));
        }
    }
    return sum;
}

/// `matrix` scaled as D^-1 matrix D, D diagonal of powers of 2 (so exactly, and with the same
/// eigenvalues), until each state's row and column weigh about the same (Parlett and Reinsch).
/// The states' units differ wildly: u carries 1 / Ku and the plant's derivatives powers of the
/// sampling rate, and unscaled, the eigenvalue iteration's rounding, relative to the largest
/// entry, would swamp the small ones that decide the poles.
Matrix Balanced(Matrix matrix, LoopScales* scales = nullptr) {
    if (scales != nullptr) {
        scales->fill(1.0);
    }
    constexpr double kRadix = 2.0;
    constexpr double kRadixSquared = kRadix * kRadix;
    bool balanced = false;
    while (!balanced) {
        balanced = true;
        for (int i = 0; i < static_cast<int>(kLoopStateSize); ++i) {
            double column = OffDiagonal(matrix, i, false);
            const double row = OffDiagonal(matrix, i, true);
            if (column == 0.0 || row == 0.0) {
                continue;
            }
            const double sum = column + row;
            double scale = 1.0;
            while (column < row / kRadix) {
                scale *= kRadix;
                column *= kRadixSquared;
            }
            while (column > row * kRadix) {
                scale /= kRadix;
                column /= kRadixSquared;
            }
            // Only a clear gain counts, so that the sweeps end; a scaling that would leave the
            // range of double is not made.
            if ((column + row) / scale < 0.95 * sum &&
                std::isfinite(matrix.row(i).cwiseAbs().maxCoeff() / scale) &&
                std::isfinite(matrix.col(i).cwiseAbs().maxCoeff() * scale)) {
                balanced = false;
                matrix.row(i) /= scale;
                matrix.col(i) *= scale;
                if (scales != nullptr) {
                    (*scales)[static_cast<std::size_t>(i)] *= scale;
                }
            }
        }
    }
    return matrix;
}

/// A bound on the error of the largest pole's modulus. The map carries the rounding of some 2
/// log2(factor) products (at most 63) and the eigenvalue iteration adds its own: a perturbation
/// of some 64 n eps |balanced|, which a cluster of three poles turns into its cube root, scaled
/// back to the matrix's size.
double RadiusError(const Matrix& balanced) {
    constexpr double kRoundings = 64.0 * static_cast<double>(kLoopStateSize);
    const double size = balanced.norm();
    const double perturbation = kRoundings * std::numeric_limits<double>::epsilon() * size;
    return std::cbrt(perturbation) * std::cbrt(size * size);
}

std::optional<LoopPoles> PolesOfMatrix(const Matrix& matrix) {
    if (!matrix.allFinite()) {
        return std::nullopt;
    }
    const Matrix balanced = Balanced(matrix);
    const Eigen::EigenSolver<Matrix> solver(balanced, /*computeEigenvectors=*/false);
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
    result.radius_error = RadiusError(balanced);
    return result;
}

template <class Parameters>
std::optional<LoopPoles> PolesOfLoop(const ModelSettings& settings, const Parameters& parameters) {
    const std::optional<Matrix> map = PeriodMatrix(settings, parameters);
    if (!map) {
        return std::nullopt;
    }
    return PolesOfMatrix(*map);
}

}  // namespace

std::optional<LoopMap> SampledLoopMap(const ModelSettings& settings,
                                      const ControllerParameters& parameters) {
    const FloatEnvironmentGuard guard;
    const std::optional<Matrix> map = PeriodMatrix(settings, parameters);
    if (!map) {
        return std::nullopt;
    }
    return ToLoopMap(*map);
}

std::optional<LoopMap> SampledLoopMap(const ModelSettings& settings,
                                      const ControllerParameters& parameters,
                                      const PlantScale& plant) {
    const FloatEnvironmentGuard guard;
    if (!std::isfinite(plant.a2) || !std::isfinite(plant.a1) || !std::isfinite(plant.Ku) ||
        plant.a2 == 0.0) {
        return std::nullopt;
    }
    const std::optional<Matrix> map = PeriodMatrix(settings, parameters, plant);
    if (!map) {
        return std::nullopt;
    }
    return ToLoopMap(*map);
}

std::optional<LoopParts> SampledLoopParts(const ModelSettings& settings, const PlantScale& plant) {
    const FloatEnvironmentGuard guard;
    if (!std::isfinite(plant.a2) || !std::isfinite(plant.a1) || !std::isfinite(plant.Ku) ||
        plant.a2 == 0.0 || DefectOf(settings) != LoopDefect::kNone) {
        return std::nullopt;
    }
    // The controller's row is linear in Ke, Ke b1 and Ke b2: three unit controllers give it for
    // any other. Nothing else of the period depends on the controller.
    const Period period(settings, Coefficients{1.0, 0.0, 0.0}, plant);
    const Matrix by_ke = period.Update(period.constants) * period.held_power;
    Constants k = period.constants;
    k.b1 = 1.0;
    const Matrix by_b1 = period.Update(k) * period.held_power;
    k.b1 = 0.0;
    k.b2 = 1.0;
    const Matrix by_b2 = period.Update(k) * period.held_power;
    if (!by_ke.allFinite() || !by_b1.allFinite() || !by_b2.allFinite()) {
        return std::nullopt;
    }
    LoopParts parts;
    parts.opened = ToLoopMap(by_ke);
    parts.opened[kU].fill(0.0);
    for (std::size_t j = 0; j < kLoopStateSize; ++j) {
        const auto column = static_cast<Eigen::Index>(j);
        parts.controller_rows[0][j] = by_ke(kU, column);
        parts.controller_rows[1][j] = by_b1(kU, column) - by_ke(kU, column);
        parts.controller_rows[2][j] = by_b2(kU, column) - by_ke(kU, column);
    }
    return parts;
}

std::optional<LoopPoles> PolesOf(const LoopMap& map) {
    const FloatEnvironmentGuard guard;
    return PolesOfMatrix(FromLoopMap(map));
}

LoopScales BalancingOf(const LoopMap& map) {
    const FloatEnvironmentGuard guard;
    LoopScales scales;
    scales.fill(1.0);
    const Matrix matrix = FromLoopMap(map);
    if (matrix.allFinite()) {
        Balanced(matrix, &scales);
    }
    return scales;
}

LoopMap SimilarLoopMap(const LoopMap& map, const LoopScales& scales) {
    LoopMap similar = map;
    for (std::size_t i = 0; i < kLoopStateSize; ++i) {
        for (std::size_t j = 0; j < kLoopStateSize; ++j) {
            similar[i][j] = map[i][j] / scales[i] * scales[j];
        }
    }
    return similar;
}

LoopMap BalancedLoopMap(const LoopMap& map) {
    const FloatEnvironmentGuard guard;
    const Matrix matrix = FromLoopMap(map);
    return matrix.allFinite() ? ToLoopMap(Balanced(matrix)) : map;
}

std::optional<LoopPoles> AnalyseSampledLoop(const ModelSettings& settings,
                                            const ControllerParameters& parameters) {
    const FloatEnvironmentGuard guard;
    return PolesOfLoop(settings, parameters);
}

std::optional<LoopPoles> AnalyseSampledLoop(const ModelSettings& settings,
                                            const ControllerParameters& parameters,
                                            const PlantScale& plant) {
    const std::optional<LoopMap> map = SampledLoopMap(settings, parameters, plant);
    return map ? PolesOf(*map) : std::nullopt;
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
        Coefficients controller;
        SynthesiseInto<DeviationArithmetic>(settings, middle, controller);
        const std::optional<LoopPoles> poles = PolesOfLoop(settings, controller);
        if (!poles) {
            return std::nullopt;
        }
        (poles->Stable() ? stable : unstable) = middle;
    }
    return stable + (unstable - stable) / 2.0;
}

}  // namespace modal
