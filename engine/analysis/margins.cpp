#include "engine/analysis/margins.h"

#include <Eigen/Core>
#include <Eigen/LU>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "float_environment.h"
#include "loop_polynomial.h"

namespace modal {
namespace {

constexpr int kStates = static_cast<int>(kLoopStateSize);
constexpr int kPlant = kStates - 1;  ///< the states before u: the plant's and the samples
constexpr std::size_t kU = kLoopStateSize - 1;

using ComplexMatrix = Eigen::Matrix<std::complex<double>, kPlant, kPlant>;
using ComplexVector = Eigen::Matrix<std::complex<double>, kPlant, 1>;

/// The θ grid the crossovers are looked for on: log-spaced, from far below any crossover a
/// float part allows the loop to have up to π, fine enough that two crossovers do not share a
/// cell.
constexpr int kGridDecades = 12;
constexpr int kGridPointsPerDecade = 200;

/// How many halvings refine a bracket: far more than double's 53 bits of a bracket within one
/// binade need, so that the loop ends on adjacent doubles.
constexpr int kBisections = 200;

/// The ratio between the gains the gain margins' scan tries: about 0.17 dB.
constexpr double kGainScanRatio = 1.02;

/// How close to 1 the worst plant's ρ must be.
constexpr double kWorstPlantTolerance = 1e-6;

constexpr double kDegrees = 180.0 / std::numbers::pi;

/// `angle` wrapped to (-180°, 180°].
double WrapDegrees(double angle) {
    double wrapped = std::fmod(angle, 360.0);
    if (wrapped > 180.0) {
        wrapped -= 360.0;
    } else if (wrapped <= -180.0) {
        wrapped += 360.0;
    }
    return wrapped;
}

/// The point between `low` and `high` where `failing` first holds, `low` not failing and
/// `high` failing: bisection, in log space when `geometric`, to adjacent doubles. Returns the
/// last point known not to fail and the first known to fail.
template <class Failing>
std::pair<double, double> Bisect(double low, double high, bool geometric, Failing failing) {
    for (int i = 0; i < kBisections; ++i) {
        const double middle = geometric ? std::sqrt(low) * std::sqrt(high) : low + (high - low) / 2;
        if (!(middle > std::min(low, high) && middle < std::max(low, high))) {
            break;
        }
        (failing(middle) ? high : low) = middle;
    }
    return {low, high};
}

/// The first gain from 1 towards `limit` (above or below 1) at which the loop's ρ reaches 1,
/// scanned in steps of kGainScanRatio and bisected; empty when the loop is stable as far.
std::optional<double> FirstUnstableGain(const OpenLoop& loop, double limit) {
    const bool upwards = limit > 1.0;
    const double ratio = upwards ? kGainScanRatio : 1.0 / kGainScanRatio;
    const auto unstable = [&loop](double gain) { return !loop.StableAt(gain); };
    double stable = 1.0;
    while (upwards ? stable < limit : stable > limit) {
        const double next =
            upwards ? std::min(stable * ratio, limit) : std::max(stable * ratio, limit);
        if (unstable(next)) {
            const auto [low, high] = Bisect(stable, next, true, unstable);
            return std::sqrt(low) * std::sqrt(high);
        }
        stable = next;
    }
    return std::nullopt;
}

/// The loop on the plant whose a2 and a1 are the settings' times `a2` and `a1`, as Ku's scale
/// moves it: scaling Ku scales u's column of the map, which has the poles of scaling its row.
std::optional<GainPolynomial> PlantPolynomial(const ModelSettings& settings,
                                              const ControllerParameters& parameters, double a2,
                                              double a1) {
    const std::optional<LoopMap> map = SampledLoopMap(settings, parameters, {a2, a1, 1.0});
    if (!map) {
        return std::nullopt;
    }
    return GainPolynomialOf(BalancedLoopMap(*map), kU);
}

/// Whether the loop whose plant polynomial is `plant` is stable with Ku times `ku`.
bool StableWith(const std::optional<GainPolynomial>& plant, double ku) {
    return plant && SchurStable(plant->At(ku));
}

bool StableOnPlant(const ModelSettings& settings, const ControllerParameters& parameters,
                   const PlantScale& plant) {
    return StableWith(PlantPolynomial(settings, parameters, plant.a2, plant.a1), plant.Ku);
}

PlantScale ScaleAlong(const PlantScale& direction, double error) {
    return {1.0 + error * direction.a2, 1.0 + error * direction.a1, 1.0 + error * direction.Ku};
}

/// The directions in which the plant error is searched, on the surface of the cube [-1, 1]^3 of
/// (a2, a1, Ku): every point of the grid {-1, -1/2, 0, 1/2, 1}^3 on its corners, edges and faces.
std::vector<PlantScale> SearchDirections() {
    std::vector<PlantScale> corners;
    std::vector<PlantScale> rest;
    constexpr std::array<double, 5> kSteps = {-1.0, -0.5, 0.0, 0.5, 1.0};
    for (const double a2 : kSteps) {
        for (const double a1 : kSteps) {
            for (const double ku : kSteps) {
                const int on_faces =
                    (std::fabs(a2) == 1.0) + (std::fabs(a1) == 1.0) + (std::fabs(ku) == 1.0);
                if (on_faces == 3) {
                    corners.push_back({a2, a1, ku});
                } else if (on_faces > 0) {
                    rest.push_back({a2, a1, ku});
                }
            }
        }
    }
    corners.insert(corners.end(), rest.begin(), rest.end());
    return corners;
}

const std::vector<PlantScale>& Directions() {
    static const std::vector<PlantScale> directions = SearchDirections();
    return directions;
}

/// The first failing error along `direction` below `limit`, bracketed: the last stable error
/// and the first failing one; empty when the ray is stable up to `limit`.
std::optional<std::pair<double, double>> FailureAlong(const ModelSettings& settings,
                                                      const ControllerParameters& parameters,
                                                      const PlantScale& direction, double limit) {
    const auto failing = [&](double error) {
        return !StableOnPlant(settings, parameters, ScaleAlong(direction, error));
    };
    double stable = 0.0;
    while (stable < limit) {
        const double next = std::min(stable + kPlantErrorStep, limit);
        if (failing(next)) {
            return Bisect(stable, next, false, failing);
        }
        stable = next;
    }
    return std::nullopt;
}

/// The search directions that share their a2 and a1 parts, and so one plant polynomial at each
/// error: Ku's part only moves the gain.
struct DirectionGroup {
    double a2 = 0.0;
    double a1 = 0.0;
    std::vector<std::size_t> members;  ///< indices into SearchDirections
};

std::vector<DirectionGroup> GroupedByPlant(const std::vector<PlantScale>& directions) {
    std::vector<DirectionGroup> groups;
    for (std::size_t i = 0; i < directions.size(); ++i) {
        const PlantScale& direction = directions[i];
        auto group = std::find_if(groups.begin(), groups.end(), [&](const DirectionGroup& g) {
            return g.a2 == direction.a2 && g.a1 == direction.a1;
        });
        if (group == groups.end()) {
            groups.push_back({direction.a2, direction.a1, {}});
            group = groups.end() - 1;
        }
        group->members.push_back(i);
    }
    return groups;
}

/// The least error at which a search direction fails, and which.
struct BoxFailure {
    double error = kPlantErrorCap;
    std::optional<std::size_t> direction;
};

/// The plant error the box tolerates: every direction of SearchDirections is tried at the same
/// error, step by step of kPlantErrorStep outwards, until some fail; each of those is bisected
/// within that step, and the least wins, the first direction of equals. The answer is thus
/// the same whatever order the directions are tried in.
BoxFailure BoxFailureOf(const ModelSettings& settings, const ControllerParameters& parameters) {
    const std::vector<PlantScale>& directions = Directions();
    static const std::vector<DirectionGroup> kGroups = GroupedByPlant(directions);
    const std::optional<GainPolynomial> nominal = PlantPolynomial(settings, parameters, 1.0, 1.0);
    BoxFailure failure;
    for (int step = 1;; ++step) {
        const double stable = (step - 1) * kPlantErrorStep;
        const double error = std::min(step * kPlantErrorStep, kPlantErrorCap);
        for (const DirectionGroup& group : kGroups) {
            const bool at_nominal = group.a2 == 0.0 && group.a1 == 0.0;
            const std::optional<GainPolynomial> plant =
                at_nominal ? nominal
                           : PlantPolynomial(settings, parameters, 1.0 + error * group.a2,
                                             1.0 + error * group.a1);
            for (const std::size_t index : group.members) {
                const PlantScale& direction = directions[index];
                if (StableWith(plant, 1.0 + error * direction.Ku)) {
                    continue;
                }
                const auto [last_stable, first_failing] =
                    Bisect(stable, error, false, [&](double e) {
                        return !StableOnPlant(settings, parameters, ScaleAlong(direction, e));
                    });
                static_cast<void>(first_failing);
                if (!failure.direction || last_stable < failure.error ||
                    (last_stable == failure.error && index < *failure.direction)) {
                    failure = {last_stable, index};
                }
            }
        }
        if (failure.direction || error >= kPlantErrorCap) {
            return failure;
        }
    }
}

}  // namespace

std::optional<OpenLoop> OpenLoop::Of(const ModelSettings& settings,
                                     const ControllerParameters& parameters,
                                     const PlantScale& plant) {
    const std::optional<LoopMap> map = SampledLoopMap(settings, parameters, plant);
    if (!map) {
        return std::nullopt;
    }
    OpenLoop loop;
    loop.map_ = BalancedLoopMap(*map);
    loop.polynomial_ = GainPolynomialOf(loop.map_, kU);
    loop.part_ = static_cast<double>(settings.part);
    return loop;
}

std::complex<double> OpenLoop::At(double theta) const {
    const FloatEnvironmentGuard guard;
    return Unguarded(theta);
}

std::complex<double> OpenLoop::Unguarded(double theta) const {
    // At π exactly, so that L(-1) comes out real, as a real loop's is.
    const bool nyquist = theta == std::numbers::pi;
    const std::complex<double> z =
        nyquist ? std::complex<double>(-1.0, 0.0) : std::polar(1.0, theta);
    // z - 1 without cos θ's cancellation: the plant's integrator keeps a 1 on A's diagonal, and
    // at low frequencies z I - A is that small difference.
    const double half_sine = std::sin(theta / 2.0);
    const std::complex<double> z_minus_one =
        nyquist ? std::complex<double>(-2.0, 0.0)
                : std::complex<double>(-2.0 * half_sine * half_sine, std::sin(theta));
    ComplexMatrix shifted;
    ComplexVector input;
    for (int i = 0; i < kPlant; ++i) {
        for (int j = 0; j < kPlant; ++j) {
            shifted(i, j) = -map_[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
        }
        shifted(i, i) =
            z_minus_one + (1.0 - map_[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)]);
        input(i) = map_[static_cast<std::size_t>(i)][kU];
    }
    const ComplexVector response = shifted.partialPivLu().solve(input);
    std::complex<double> through = map_[kU][kU];
    for (int j = 0; j < kPlant; ++j) {
        through += map_[kU][static_cast<std::size_t>(j)] * response(j);
    }
    // Over z, which is on the unit circle: times its conjugate.
    return -through * std::conj(z);
}

double OpenLoop::RadiusAt(double gain) const {
    // Scaling u's row by g is, up to a similarity, scaling its row and column by √g: the
    // balance of the map survives large and small gains.
    const double root = std::sqrt(gain);
    LoopMap scaled = map_;
    for (std::size_t i = 0; i < kLoopStateSize; ++i) {
        scaled[kU][i] *= root;
        scaled[i][kU] *= root;
    }
    const std::optional<LoopPoles> poles = PolesOf(scaled);
    return poles ? poles->spectral_radius : std::numeric_limits<double>::infinity();
}

bool OpenLoop::StableAt(double gain) const {
    const FloatEnvironmentGuard guard;
    return SchurStable(polynomial_.At(gain));
}

template <class Function>
std::vector<double> OpenLoop::Roots(Function f) const {
    const FloatEnvironmentGuard guard;
    std::vector<double> roots;
    constexpr int kPoints = kGridDecades * kGridPointsPerDecade;
    double previous_theta = 0.0;
    double previous = std::numeric_limits<double>::quiet_NaN();
    for (int k = 0; k <= kPoints; ++k) {
        const double theta =
            k == kPoints
                ? std::numbers::pi
                : std::numbers::pi *
                      std::pow(10.0, -kGridDecades + static_cast<double>(k) / kGridPointsPerDecade);
        const double value = f(theta);
        if (value == 0.0) {
            roots.push_back(theta);
        } else if (std::isfinite(value) && std::isfinite(previous) && previous != 0.0 &&
                   (value > 0.0) != (previous > 0.0)) {
            const bool rising = value > 0.0;
            const auto [low, high] = Bisect(previous_theta, theta, false, [&](double t) {
                const double v = f(t);
                return rising ? v > 0.0 : !(v > 0.0);
            });
            roots.push_back(low + (high - low) / 2);
        }
        previous_theta = theta;
        previous = value;
    }
    return roots;
}

std::vector<double> OpenLoop::GainCrossovers() const {
    return Roots([this](double theta) {
        // log |L| from |L|^2, without the square root, unless the square leaves the range.
        const std::complex<double> value = Unguarded(theta);
        const double square = std::norm(value);
        return std::isfinite(square) && square > 0.0 ? 0.5 * std::log(square)
                                                     : std::log(std::abs(value));
    });
}

std::vector<double> OpenLoop::PhaseCrossovers() const {
    std::vector<double> crossings = Roots([this](double theta) { return Unguarded(theta).imag(); });
    // Im L also changes sign through an open-loop pole on the circle, and where L is positive.
    std::erase_if(crossings, [this](double theta) {
        const std::complex<double> value = At(theta);
        return !(std::isfinite(std::abs(value)) && value.real() < 0.0 &&
                 std::fabs(value.imag()) <= 1e-6 * std::abs(value));
    });
    return crossings;
}

double PlantErrorAlong(const ModelSettings& settings, const ControllerParameters& parameters,
                       const PlantScale& direction, double limit) {
    const FloatEnvironmentGuard guard;
    if (!StableOnPlant(settings, parameters, {})) {
        return 0.0;
    }
    const auto failure = FailureAlong(settings, parameters, direction, limit);
    return failure ? failure->first : limit;
}

std::optional<double> RadiusOnPlant(const ModelSettings& settings,
                                    const ControllerParameters& parameters,
                                    const PlantCoefficients& plant) {
    const FloatEnvironmentGuard guard;
    const PlantScale scale{plant.a2 / static_cast<double>(settings.a2),
                           settings.a1 == 0.0f ? 1.0 : plant.a1 / static_cast<double>(settings.a1),
                           plant.Ku / static_cast<double>(settings.Ku)};
    const std::optional<LoopMap> map = SampledLoopMap(settings, parameters, scale);
    if (!map) {
        return std::nullopt;
    }
    const std::optional<LoopPoles> poles = PolesOf(*map);
    if (!poles) {
        return std::nullopt;
    }
    return poles->spectral_radius;
}

std::optional<LoopMargins> MarginsOf(const ModelSettings& settings,
                                     const ControllerParameters& parameters) {
    const FloatEnvironmentGuard guard;
    const std::optional<OpenLoop> loop = OpenLoop::Of(settings, parameters);
    if (!loop) {
        return std::nullopt;
    }
    LoopMargins margins;
    if (!(loop->RadiusAt(1.0) < 1.0)) {
        return margins;
    }
    margins.stable = true;
    if (const auto gain = FirstUnstableGain(*loop, kMarginGainLimit)) {
        margins.gain_upper_db = 20.0 * std::log10(*gain);
    }
    if (const auto gain = FirstUnstableGain(*loop, 1.0 / kMarginGainLimit)) {
        margins.gain_lower_db = 20.0 * std::log10(*gain);
    }

    const double part = loop->part();
    for (const double theta : loop->GainCrossovers()) {
        const double phase = WrapDegrees(180.0 + std::arg(loop->At(theta)) * kDegrees);
        if (!margins.phase_deg || std::fabs(phase) < std::fabs(*margins.phase_deg)) {
            margins.phase_deg = phase;
            margins.crossover_hz = theta / (2.0 * std::numbers::pi * part);
        }
        const double delay = std::max(phase, 0.0) / kDegrees / (theta / part);
        if (std::isfinite(delay) && (!margins.delay_s || delay < *margins.delay_s)) {
            margins.delay_s = delay;
        }
    }
    if (margins.crossover_hz && !std::isfinite(*margins.crossover_hz)) {
        margins.phase_deg.reset();
        margins.crossover_hz.reset();
    }

    const BoxFailure failure = BoxFailureOf(settings, parameters);
    const double tolerated = failure.error;
    std::optional<PlantScale> worst;
    if (failure.direction) {
        worst = ScaleAlong(Directions()[*failure.direction], failure.error);
    }
    margins.plant_error_percent = 100.0 * tolerated;
    if (worst) {
        const PlantCoefficients plant{static_cast<double>(settings.a2) * worst->a2,
                                      static_cast<double>(settings.a1) * worst->a1,
                                      static_cast<double>(settings.Ku) * worst->Ku};
        const std::optional<LoopMap> map = SampledLoopMap(settings, parameters, *worst);
        const std::optional<LoopPoles> poles = map ? PolesOf(*map) : std::nullopt;
        // A failure that is the map's range, not a pole on the circle, names no plant.
        if (poles && std::fabs(poles->spectral_radius - 1.0) <= kWorstPlantTolerance) {
            margins.worst_plant = plant;
        }
    }
    return margins;
}

std::vector<FrequencyPoint> FrequencyResponseOf(const ModelSettings& settings,
                                                const ControllerParameters& parameters) {
    const FloatEnvironmentGuard guard;
    const std::optional<OpenLoop> loop = OpenLoop::Of(settings, parameters);
    if (!loop) {
        return {};
    }
    std::vector<double> crossings = loop->GainCrossovers();
    const std::vector<double> phase_crossings = loop->PhaseCrossovers();
    crossings.insert(crossings.end(), phase_crossings.begin(), phase_crossings.end());
    // Down to a decade below the lowest crossover, should the usual span not reach it.
    double decades = kFrequencyDecades;
    for (const double theta : crossings) {
        decades = std::max(decades, 1.0 - std::log10(theta / std::numbers::pi));
    }
    std::vector<double> thetas = crossings;
    for (int k = 0; k < kFrequencyPoints; ++k) {
        thetas.push_back(k == kFrequencyPoints - 1
                             ? std::numbers::pi
                             : std::numbers::pi *
                                   std::pow(10.0, -decades * (1.0 - static_cast<double>(k) /
                                                                        (kFrequencyPoints - 1))));
    }
    std::sort(thetas.begin(), thetas.end());
    thetas.erase(std::unique(thetas.begin(), thetas.end()), thetas.end());

    const double part = loop->part();
    std::vector<FrequencyPoint> points;
    for (const double theta : thetas) {
        const std::complex<double> value = loop->At(theta);
        const double magnitude = std::abs(value);
        const double hz = theta / (2.0 * std::numbers::pi * part);
        if (!std::isfinite(magnitude) || magnitude == 0.0 || !std::isfinite(hz)) {
            continue;
        }
        double phase = std::arg(value) * kDegrees;
        if (!points.empty()) {
            // Unwrapped: the nearest turn to the previous point's phase.
            const double previous = points.back().phase_deg;
            phase = previous + WrapDegrees(phase - previous);
        }
        points.push_back({hz, 20.0 * std::log10(magnitude), phase});
    }
    return points;
}

}  // namespace modal
