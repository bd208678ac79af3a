/*
 * Finds how far a sampled control loop is from instability, as gain, phase and delay margins and a
 * tolerated plant error, and samples its open-loop response. MarginsAnalysis keeps the plant's
 * polynomials in z and in w = z - 1; its Of puts a controller into them, settles stability first,
 * then reads the margins off the crossings and passes the gain margins on as Ku limits to the
 * plant error search. OpenLoop evaluates the same L by a linear solve on the balanced map, and
 * FrequencyResponseOf draws its points from that. PlantErrorAlong walks a single ray of plants,
 * judging each by polynomial and, where that is undecided, by eigenvalues.
 */
#include "engine/analysis/margins.h"

#include <Eigen/Core>
#include <Eigen/LU>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "float_environment.h"
#include "loop_polynomial.h"
#include "pole_crossing.h"

namespace modal {
namespace {

constexpr int kStates = static_cast<int>(kLoopStateSize);
constexpr int kPlant = kStates - 1;  ///< the states before u: the plant's and the samples
constexpr std::size_t kU = kLoopStateSize - 1;

using ComplexMatrix = Eigen::Matrix<std::complex<double>, kPlant, kPlant>;
using ComplexVector = Eigen::Matrix<std::complex<double>, kPlant, 1>;

constexpr double kDegrees = 180.0 / std::numbers::pi;

/// `angle` wrapped to (-180°, 180°].
double WrapDegrees(double angle) {
    // fmod keeps the sign of `angle` and stays within ±360, so a single turn either way is enough:
    // 270 becomes -90, and -540 becomes -180 and then 180.
    double wrapped = std::fmod(angle, 360.0);
    if (wrapped > 180.0) {
        wrapped -= 360.0;
    } else if (wrapped <= -180.0) {
        wrapped += 360.0;
    }
    return wrapped;
}

/// The loop on the plant whose a2 and a1 are the settings' times `a2` and `a1`, as Ku's scale
/// moves it: scaling Ku scales u's column of the map, which has the poles of scaling its row.
std::optional<GainPolynomial> PlantPolynomial(const ModelSettings& settings,
                                              const ControllerParameters& parameters, double a2,
                                              double a1) {
    // Ku's scale stays at 1 here because the gain enters later, through GainPolynomial::At; so the
    // polynomial holds for any Ku on the same a2 and a1.
    const std::optional<LoopMap> map = SampledLoopMap(settings, parameters, {a2, a1, 1.0});
    if (!map) {
        return std::nullopt;
    }
    return GainPolynomialOf(BalancedLoopMap(*map), kU);
}

/// Whether the loop on `plant` is stable: by its polynomial where that decides, else by the
/// eigenvalues.
bool StableOnPlant(const ModelSettings& settings, const ControllerParameters& parameters,
                   const PlantScale& plant) {
    const std::optional<GainPolynomial> polynomial =
        PlantPolynomial(settings, parameters, plant.a2, plant.a1);
    // A plant whose loop cannot be mapped counts as failing, so a walk along a ray ends there
    // instead of passing over it.
    if (!polynomial) {
        return false;
    }
    switch (VerdictOf(polynomial->At(plant.Ku))) {
        case PolynomialVerdict::kStable:
            return true;
        case PolynomialVerdict::kUnstable:
            return false;
        case PolynomialVerdict::kCloseToTheCircle:
            break;
    }
    // The eigenvalues are taken on the full plant, Ku included. No result from them counts as
    // unstable.
    const std::optional<LoopPoles> poles = AnalyseSampledLoop(settings, parameters, plant);
    return poles && poles->Stable();
}

/// The last stable error along `direction` before its first failing one below `limit`; empty
/// when the ray is stable up to `limit`.
std::optional<double> FailureAlong(const ModelSettings& settings,
                                   const ControllerParameters& parameters,
                                   const PlantScale& direction, double limit) {
    const auto stable = [&](double error) {
        return StableOnPlant(settings, parameters, ScaleAlong(direction, error));
    };
    // Error 0 is taken as stable without a test; PlantErrorAlong checks the nominal plant before
    // it calls.
    double last = 0.0;
    while (last < limit) {
        // The final step is cut to land on `limit`, so `limit` itself gets tested and the loop
        // then ends.
        const double next = std::min(last + kPlantErrorStep, limit);
        if (!stable(next)) {
            // `last` has passed and `next` has failed, which is the bracket LastStable narrows.
            return LastStable(last, next, stable);
        }
        last = next;
    }
    return std::nullopt;
}

}  // namespace

std::optional<OpenLoop> OpenLoop::Of(const ModelSettings& settings,
                                     const ControllerParameters& parameters,
                                     const PlantScale& plant) {
    // Both the map and the polynomials below must exist: At and RadiusAt work from the map, the
    // crossover lists from the polynomials.
    const std::optional<LoopMap> map = SampledLoopMap(settings, parameters, plant);
    if (!map) {
        return std::nullopt;
    }
    OpenLoop loop;
    loop.map_ = BalancedLoopMap(*map);
    // Where L crosses what, as the margins find it: from the same polynomials in w = z - 1.
    const std::optional<PlantPolynomials> in_w =
        PlantPolynomialsOf(settings, plant, PolynomialVariable::kShifted);
    if (!in_w) {
        return std::nullopt;
    }
    const GainPolynomial shifted = in_w->Under(parameters);
    loop.crossings_ = CrossingsOf(shifted.fixed, shifted.per_gain);
    loop.part_ = static_cast<double>(settings.part);
    return loop;
}

std::complex<double> OpenLoop::At(double theta) const {
    const FloatEnvironmentGuard guard;
    return Unguarded(theta);
}

// Solves (zI - A) x = B and returns -(C x + D) / z. A is the top left block of map_, B its u
// column, C its u row and D the corner they share.
std::complex<double> OpenLoop::Unguarded(double theta) const {
    // At π exactly, so that L(-1) comes out real, as a real loop's is.
    const bool nyquist = theta == std::numbers::pi;
    const std::complex<double> z =
        nyquist ? std::complex<double>(-1.0, 0.0) : std::polar(1.0, theta);
    // z - 1 without cos θ's cancellation: the plant's integrator keeps a 1 on A's diagonal, and
    // at low frequencies z I - A is that small difference.
    const double half_sine = std::sin(theta / 2.0);
    // The real part is cos θ - 1 written as -2 sin²(θ/2). At θ = 1e-9 this gives -5e-19, where
    // subtracting 1 from a double cos θ would give 0.
    const std::complex<double> z_minus_one =
        nyquist ? std::complex<double>(-2.0, 0.0)
                : std::complex<double>(-2.0 * half_sine * half_sine, std::sin(theta));
    ComplexMatrix shifted;
    ComplexVector input;
    for (int i = 0; i < kPlant; ++i) {
        for (int j = 0; j < kPlant; ++j) {
            shifted(i, j) = -map_[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
        }
        // Replaces the diagonal entry the inner loop wrote. Where the map holds exactly 1 the
        // bracket is 0 and z - 1 goes in at full precision; forming z minus the entry would bring
        // the cancellation back.
        shifted(i, i) =
            z_minus_one + (1.0 - map_[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)]);
        input(i) = map_[static_cast<std::size_t>(i)][kU];
    }
    // Partial pivoting does not report a singular matrix. A zero pivot, at an open-loop pole,
    // shows up as a value that is not finite, so callers have to test for that.
    const ComplexVector response = shifted.partialPivLu().solve(input);
    std::complex<double> through = map_[kU][kU];
    for (int j = 0; j < kPlant; ++j) {
        through += map_[kU][static_cast<std::size_t>(j)] * response(j);
    }
    return -through / z;
}

double OpenLoop::RadiusAt(double gain) const {
    // Scaling u's row by g is, up to a similarity, scaling its row and column by √g: the
    // balance of the map survives large and small gains.
    const double root = std::sqrt(gain);
    LoopMap scaled = map_;
    for (std::size_t i = 0; i < kLoopStateSize; ++i) {
        // At i = kU both lines meet the corner entry, which thus takes the full gain. For a gain
        // of 4 the root is 2: the rest of the row and column doubles and the corner is multiplied
        // by 4.
        scaled[kU][i] *= root;
        scaled[i][kU] *= root;
    }
    const std::optional<LoopPoles> poles = PolesOf(scaled);
    return poles ? poles->spectral_radius : std::numeric_limits<double>::infinity();
}

std::vector<double> OpenLoop::GainCrossovers() const {
    return crossings_.gain;
}

std::vector<double> OpenLoop::PhaseCrossovers() const {
    return crossings_.phase;
}

double PlantErrorAlong(const ModelSettings& settings, const ControllerParameters& parameters,
                       const PlantScale& direction, double limit) {
    const FloatEnvironmentGuard guard;
    // An unstable nominal loop gives 0 as well, and this test is what lets FailureAlong start from
    // a stable point.
    if (!StableOnPlant(settings, parameters, {})) {
        return 0.0;
    }
    return FailureAlong(settings, parameters, direction, limit).value_or(limit);
}

std::optional<double> RadiusOnPlant(const ModelSettings& settings,
                                    const ControllerParameters& parameters,
                                    const PlantCoefficients& plant) {
    const FloatEnvironmentGuard guard;
    // Turns absolute coefficients into factors on the settings' own. A zero a1 stays zero under
    // any factor, so 1 stands in for the division by zero and plant.a1 plays no part.
    const PlantScale scale{plant.a2 / static_cast<double>(settings.a2),
                           settings.a1 == 0.0f ? 1.0 : plant.a1 / static_cast<double>(settings.a1),
                           plant.Ku / static_cast<double>(settings.Ku)};
    const std::optional<LoopPoles> poles = AnalyseSampledLoop(settings, parameters, scale);
    if (!poles) {
        return std::nullopt;
    }
    return poles->spectral_radius;
}

// A plant that cannot be analysed does not fail here: the polynomials stay empty and Of then
// returns empty for any controller. The form in z serves the stability verdict, the one in w the
// crossings and the values of L.
MarginsAnalysis::MarginsAnalysis(const ModelSettings& settings)
    : settings_(settings),
      plant_error_(settings),
      in_z_(PlantPolynomialsOf(settings, {})),
      in_w_(PlantPolynomialsOf(settings, {}, PolynomialVariable::kShifted)) {}

// There are three outcomes: empty when the loop cannot be analysed, a default LoopMargins when it
// is unstable, and filled margins when it is stable.
std::optional<LoopMargins> MarginsAnalysis::Of(const ControllerParameters& parameters) const {
    const FloatEnvironmentGuard guard;
    const ModelSettings& settings = settings_;
    if (!in_z_ || !in_w_ || !std::isfinite(parameters.Ke) || !std::isfinite(parameters.b1) ||
        !std::isfinite(parameters.b2)) {
        return std::nullopt;
    }
    const GainPolynomial in_z = in_z_->Under(parameters);
    const GainPolynomial in_w = in_w_->Under(parameters);
    // Finite parameters alone do not guarantee finite coefficients, and a NaN would turn the
    // comparisons further down false without a sign of trouble.
    for (const LoopPolynomial& p : {in_z.fixed, in_z.per_gain, in_w.fixed, in_w.per_gain}) {
        for (const double c : p) {
            if (!std::isfinite(c)) {
                return std::nullopt;
            }
        }
    }
    LoopMargins margins;
    const PolynomialVerdict verdict = VerdictOf(in_z.At(1.0));
    switch (verdict) {
        case PolynomialVerdict::kStable:
            break;
        case PolynomialVerdict::kUnstable:
            return margins;
        case PolynomialVerdict::kCloseToTheCircle: {
            // Here a failed eigenvalue computation returns empty instead of counting as unstable,
            // so the caller can tell "unknown" from "unstable".
            const std::optional<LoopPoles> poles = AnalyseSampledLoop(settings, parameters);
            if (!poles) {
                return std::nullopt;
            }
            if (!poles->Stable()) {
                return margins;
            }
            break;
        }
    }
    margins.stable = true;
    // ρ reaches 1 exactly where a pole reaches the circle, and a pole is on the circle at e^{jθ}
    // for the gain g exactly where g L(e^{jθ}) = -1: at L's phase crossovers, g = 1 / |L|.
    const LoopCrossings crossings = CrossingsOf(in_w.fixed, in_w.per_gain);
    const auto loop_at = [&](double theta) { return OpenLoopAt(in_w.fixed, in_w.per_gain, theta); };
    std::optional<double> upper;
    std::optional<double> lower;
    for (const double theta : crossings.phase) {
        // |L| = 0.5 gives a gain of 2, an upper margin of about 6 dB; |L| = 4 gives 0.25, a lower
        // one of about -12 dB. Where L is 0 the gain is infinite and the crossing is passed over.
        const double gain = 1.0 / std::abs(loop_at(theta));
        if (!std::isfinite(gain)) {
            continue;
        }
        // The crossing nearest to 1 on each side counts, since that is where the loop first leaves
        // stability as the gain moves. It may become stable again farther out, but that does not
        // widen the margin.
        if (gain > 1.0 && gain <= kMarginGainLimit && (!upper || gain < *upper)) {
            upper = gain;
        }
        if (gain < 1.0 && gain >= 1.0 / kMarginGainLimit && (!lower || gain > *lower)) {
            lower = gain;
        }
    }
    // With no crossing inside kMarginGainLimit the margin stays empty, which means none was found,
    // not 0 dB.
    if (upper) {
        margins.gain_upper_db = 20.0 * std::log10(*upper);
    }
    if (lower) {
        margins.gain_lower_db = 20.0 * std::log10(*lower);
    }

    const auto part = static_cast<double>(settings.part);
    for (const double theta : crossings.gain) {
        // The margin is the turn from -180° to L's phase: an arg of -135° gives 45°, and one of
        // 150° gives 330°, wrapped to -30°. The sign is kept, while the choice below goes by size.
        const double phase = WrapDegrees(180.0 + std::arg(loop_at(theta)) * kDegrees);
        if (!margins.phase_deg || std::fabs(phase) < std::fabs(*margins.phase_deg)) {
            margins.phase_deg = phase;
            margins.crossover_hz = theta / (2.0 * std::numbers::pi * part);
        }
        // The margin in radians over the angular frequency θ / part: 45° at θ = 0.1 with a 1 ms
        // period is 0.785 / 100, about 7.9 ms. It is minimised on its own because a higher
        // crossover with a larger phase margin can still allow less delay.
        const double delay = std::max(phase, 0.0) / kDegrees / (theta / part);
        if (std::isfinite(delay) && (!margins.delay_s || delay < *margins.delay_s)) {
            margins.delay_s = delay;
        }
    }
    // The phase margin and its frequency describe the same crossover, so they are dropped
    // together.
    if (margins.crossover_hz && !std::isfinite(*margins.crossover_hz)) {
        margins.phase_deg.reset();
        margins.crossover_hz.reset();
    }

    // Turns the dB margins back into relative Ku errors: a gain of 2 is up = 1 and a gain of 0.25
    // is down = 0.75, before the cap. A missing margin leaves KuLimits' default.
    KuLimits ku;
    if (margins.gain_upper_db) {
        ku.up = std::min(std::pow(10.0, *margins.gain_upper_db / 20.0) - 1.0, kPlantErrorCap);
    }
    if (margins.gain_lower_db) {
        ku.down = std::min(1.0 - std::pow(10.0, *margins.gain_lower_db / 20.0), kPlantErrorCap);
    }
    // The flag tells the search that eigenvalues, not the polynomial, found this loop stable; it
    // then uses a different band around the circle for its own tests.
    const BoxFailure failure =
        plant_error_.FailureOf(parameters, ku, verdict == PolynomialVerdict::kCloseToTheCircle);
    margins.plant_error_percent = 100.0 * failure.error;
    // The search gives factors on the settings; they become absolute coefficients, the form
    // RadiusOnPlant takes. There is no worst plant when the search names none, as when nothing
    // fails up to the cap.
    if (const std::optional<PlantScale>& worst = failure.worst) {
        margins.worst_plant = PlantCoefficients{static_cast<double>(settings.a2) * worst->a2,
                                                static_cast<double>(settings.a1) * worst->a1,
                                                static_cast<double>(settings.Ku) * worst->Ku};
    }
    return margins;
}

std::optional<LoopMargins> MarginsOf(const ModelSettings& settings,
                                     const ControllerParameters& parameters) {
    // Builds the plant's polynomials anew on each call; to try many controllers on one plant, keep
    // a MarginsAnalysis and call its Of.
    return MarginsAnalysis(settings).Of(parameters);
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
        // A lowest crossover at 1e-5 of π needs 1 + 5 = 6 decades, while one at 1e-2 needs 3 and
        // leaves the usual 4.
        decades = std::max(decades, 1.0 - std::log10(theta / std::numbers::pi));
    }
    std::vector<double> thetas = crossings;
    for (int k = 0; k < kFrequencyPoints; ++k) {
        // Runs from π / 10^decades up to π, which over 4 decades is 60 points to a decade. The
        // last is π itself because OpenLoop tests for that exact value to return a real L(-1).
        thetas.push_back(k == kFrequencyPoints - 1
                             ? std::numbers::pi
                             : std::numbers::pi *
                                   std::pow(10.0, -decades * (1.0 - static_cast<double>(k) /
                                                                        (kFrequencyPoints - 1))));
    }
    // Sorting comes first because std::unique drops only neighbouring equals, such as a crossover
    // at π beside the last grid point. The phase unwrapping below also relies on ascending order.
    std::sort(thetas.begin(), thetas.end());
    thetas.erase(std::unique(thetas.begin(), thetas.end()), thetas.end());

    const double part = loop->part();
    std::vector<FrequencyPoint> points;
    for (const double theta : thetas) {
        const std::complex<double> value = loop->At(theta);
        const double magnitude = std::abs(value);
        const double hz = theta / (2.0 * std::numbers::pi * part);
        // A zero magnitude has no finite dB value, and an open-loop pole on the circle has no
        // finite magnitude. A skipped point does not break the unwrapping, which goes by the last
        // point kept.
        if (!std::isfinite(magnitude) || magnitude == 0.0 || !std::isfinite(hz)) {
            continue;
        }
        double phase = std::arg(value) * kDegrees;
        if (!points.empty()) {
            // Unwrapped: the nearest turn to the previous point's phase.
            const double previous = points.back().phase_deg;
            // After -170°, a raw phase of 175° differs by 345°, which wraps to -15°, so the point
            // is stored as -185° and the curve does not jump.
            phase = previous + WrapDegrees(phase - previous);
        }
        points.push_back({hz, 20.0 * std::log10(magnitude), phase});
    }
    return points;
}

}  // namespace modal
