#pragma once

#include <optional>

namespace modal {

/// A plant by its own coefficients.
struct PlantCoefficients {
    double a2 = 0.0;
    double a1 = 0.0;
    double Ku = 0.0;
};

/// How far the sampled loop of one controller is from instability. Every figure is empty where
/// it is undefined: all of them when the loop is unstable at its own gain.
///
/// A plain value, so that a sweep can carry it with its points without knowing the analysis.
struct LoopMargins {
    /// The loop is stable at its own gain, ρ < 1: the margins below are its.
    bool stable = false;
    /// 20 log10 of the smallest gain above 1 at which ρ reaches 1; empty when the loop stays
    /// stable up to the largest gain looked at.
    std::optional<double> gain_upper_db;
    /// 20 log10 of the largest gain below 1 at which ρ reaches 1 (negative); empty when the loop
    /// stays stable down to the smallest gain looked at.
    std::optional<double> gain_lower_db;
    /// Of the gain crossovers, the least in modulus of 180° + arg L, in (-180°, 180°].
    std::optional<double> phase_deg;
    std::optional<double> crossover_hz;  ///< that crossover's frequency
    /// The least, over the gain crossovers, of the phase margin (0 when negative) over the
    /// crossover's angular frequency, s.
    std::optional<double> delay_s;
    /// The largest P, as a percentage up to a cap, such that the plants whose a2, a1 and Ku are
    /// each within ±P % of the settings' stay stable, as far as the search looks; 0 when the
    /// loop is unstable.
    double plant_error_percent = 0.0;
    /// The plant on the edge of that box at which the loop fails, its ρ 1 to 1e-6; empty at the
    /// cap or for an unstable loop.
    std::optional<PlantCoefficients> worst_plant;
};

}  // namespace modal
