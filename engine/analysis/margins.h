#pragma once

#include <complex>
#include <optional>
#include <vector>

#include "engine/analysis/crossings.h"
#include "engine/analysis/loop_polynomial.h"
#include "engine/analysis/plant_error.h"
#include "engine/analysis/plant_loop.h"
#include "engine/analysis/sampled_loop.h"
#include "engine/core/loop_margins.h"
#include "engine/core/model.h"

namespace modal {

/// The largest loop gain the gain margins look for, and 1 over it the smallest: 120 dB either
/// way.
inline constexpr double kMarginGainLimit = 1e6;

/// The sampled loop opened at the controller's held output u.
///
/// The period's map (SampledLoopMap) is, in the state (plant and samples ξ, held u),
///     ξ' = A ξ + B u,   u' = C ξ + D u,
/// and the loop closes with the next period holding u'. L(z) = -(C (zI - A)^-1 B + D) / z is the
/// open loop from the held u to the u the next period holds, with the closed loop's poles the
/// roots of 1 + L(z) = 0 (det(zI - map) = z det(zI - A) (1 + L(z))). The loop gain g scales u's
/// row of the map, which has the poles of scaling Ku (u's column).
class OpenLoop {
public:
    /// The loop of `settings` under `parameters`, on the plant `plant`; empty when it cannot be
    /// analysed (see SampledLoopMap).
    static std::optional<OpenLoop> Of(const ModelSettings& settings,
                                      const ControllerParameters& parameters,
                                      const PlantScale& plant = {});

    /// L(e^{jθ}); not finite at an open-loop pole on the unit circle.
    std::complex<double> At(double theta) const;

    /// The spectral radius of the closed loop with the loop gain times `gain`; +infinity when
    /// the eigenvalue iteration fails, which no stable loop may be taken for.
    double RadiusAt(double gain) const;

    /// The θ in (0, π] where |L(e^{jθ})| = 1, ascending.
    std::vector<double> GainCrossovers() const;

    /// The θ in (0, π] where L(e^{jθ}) is real and negative (arg L = -180°), ascending.
    std::vector<double> PhaseCrossovers() const;

    /// The sampling period, s: θ / part is the angular frequency in rad/s.
    double part() const { return part_; }

private:
    OpenLoop() = default;

    /// At, for callers that keep the status flags themselves.
    std::complex<double> Unguarded(double theta) const;

    LoopMap map_{};  ///< balanced
    /// The same, in w = z - 1: where L crosses what, on the unit circle.
    LoopCrossings crossings_;
    double part_ = 0.0;
};

/// The margins of loops on one plant, under any number of controllers: what they share, the
/// plant error's polynomials, is worked out once. Safe to use from several threads at once.
class MarginsAnalysis {
public:
    explicit MarginsAnalysis(const ModelSettings& settings);

    /// The margins of the loop under `parameters`; empty when the loop cannot be analysed.
    /// Leaves the status flags as it found them. The plant error is PlantErrorSearch's.
    std::optional<LoopMargins> Of(const ControllerParameters& parameters) const;

    const ModelSettings& Settings() const { return settings_; }

private:
    ModelSettings settings_;
    PlantErrorSearch plant_error_;
    /// The settings' own plant, in z and in w = z - 1; empty when its loop cannot be analysed.
    std::optional<PlantPolynomials> in_z_;
    std::optional<PlantPolynomials> in_w_;
};

/// The margins of the loop of `settings` under `parameters` (see MarginsAnalysis); empty when
/// the loop cannot be analysed. Leaves the status flags as it found them.
std::optional<LoopMargins> MarginsOf(const ModelSettings& settings,
                                     const ControllerParameters& parameters);

/// Along the ray of plants whose a2, a1 and Ku are the settings' times (1 + P `direction`),
/// the largest P up to `limit` below which every plant on the ray is stable: sampled in steps of
/// kPlantErrorStep and bisected to the first failing plant, so a window of instability narrower
/// than a step can be missed. `limit` itself when the ray is stable as far; 0 when the loop
/// cannot be analysed.
double PlantErrorAlong(const ModelSettings& settings, const ControllerParameters& parameters,
                       const PlantScale& direction, double limit = kPlantErrorCap);

/// The spectral radius of the loop of `settings`' controller `parameters` on `plant`;
/// empty when it cannot be analysed.
std::optional<double> RadiusOnPlant(const ModelSettings& settings,
                                    const ControllerParameters& parameters,
                                    const PlantCoefficients& plant);

/// One frequency of the open loop's response.
struct FrequencyPoint {
    double hz = 0.0;
    double magnitude_db = 0.0;
    double phase_deg = 0.0;  ///< unwrapped along the list from its lowest frequency
};

/// How many log-spaced frequencies FrequencyResponseOf takes, and over how many decades below
/// the Nyquist frequency at least (down to a decade below the lowest crossover).
inline constexpr int kFrequencyPoints = 241;
inline constexpr double kFrequencyDecades = 4.0;

/// L at kFrequencyPoints log-spaced frequencies up to the Nyquist frequency 1 / (2 part) and at
/// the gain and phase crossovers themselves, ascending; only points where L is finite and not 0.
/// Empty when the loop cannot be analysed.
std::vector<FrequencyPoint> FrequencyResponseOf(const ModelSettings& settings,
                                                const ControllerParameters& parameters);

}  // namespace modal
