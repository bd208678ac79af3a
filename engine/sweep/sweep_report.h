#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/model.h"
#include "engine/settings/design_requirements.h"
#include "engine/sweep/ending.h"

namespace modal {

/// How much of the sampled loop's stability a sweep works out beside its runs. The analysis is
/// in double beside the defined numbers and never feeds back into them; a sweep that does not
/// ask for it solves no eigenproblem but that of a failed run that ended it (stop_radius).
enum class SweepAnalysis {
    kNone,
    /// Where the loop turns unstable, for the region a chart shades: a point whose poles lie
    /// well inside the unit circle costs no eigenvalues, and the points after the first
    /// unstable one nothing.
    kRegion,
    /// The region, each drawn point's spectral radius and the best damped point.
    kEveryPoint,
    /// All of kEveryPoint, and each drawn point's margins (LoopMargins) with the most robust
    /// point: dearer than the radii, for the outputs that show margins.
    kWithMargins,
    /// kRegion and each drawn point's margins with the most robust point: for a window that
    /// shows the margins beside a chart that shades the region, and no point's radius.
    kRegionWithMargins,
};

/// Whether `analysis` works out each drawn point's margins.
inline bool WithMargins(SweepAnalysis analysis) {
    return analysis == SweepAnalysis::kWithMargins || analysis == SweepAnalysis::kRegionWithMargins;
}

/// The sampled loop's stability over the points a sweep drew, in double.
struct SweepStabilitySummary {
    /// The first drawn alfa whose spectral radius is at least 1.
    std::optional<float> first_unstable;
    /// Where the radius crosses 1 between first_unstable and the point drawn before it; empty
    /// when the first point is already unstable or the point before it has no radius.
    std::optional<double> boundary;
    /// The drawn alfa with the smallest spectral radius, the first of equals; only with
    /// SweepAnalysis::kEveryPoint or kWithMargins.
    std::optional<float> best_damped;
    /// The drawn alfa whose stable loop tolerates the largest plant error, the first of equals;
    /// empty when no drawn loop is stable, and without SweepAnalysis::kWithMargins.
    std::optional<float> most_robust;

    /// Where the unstable region starts on a chart: the boundary, or the first unstable point
    /// when nothing brackets the crossing; empty when no drawn point is unstable.
    std::optional<double> RegionStart() const {
        if (!first_unstable) {
            return std::nullopt;
        }
        return boundary.value_or(static_cast<double>(*first_unstable));
    }
};

/// The sampled loop's stability at one point.
struct PointStability {
    double spectral_radius = 0.0;
    bool stable = false;  ///< the radius is below 1: the loop's state decays
};

/// Why a sweep's walk over alfa stopped.
enum class SweepStop {
    kReachedAlfa2,    ///< alfa reached alfa2
    kDiverged,        ///< the run at stop_alfa diverged (its error integral grew past its limit)
    kClockStalled,    ///< the run at stop_alfa never ended: its clock stood still
    kPeakAboveLimit,  ///< the run at stop_alfa drew a control peak above kPeakLimit
    kAlfaStepLost,    ///< alfa stopped growing at stop_alfa
};

/// How a sweep ended and what it found, for front ends that report more than the log. The
/// sweep fills it in as it goes, so what a fault cut short is still there.
struct SweepReport {
    Ending ending = Ending::kCompleted;
    /// The log line of a refusal (kRefused) or of the step lost in alfa's rounding
    /// (kAlfaStepLost): the settings could never have reached alfa2. Empty otherwise.
    std::string line;
    std::string fault;  ///< kFault: the fault's message
    /// The settings the sweep read; empty when reading them faulted.
    std::optional<ModelSettings> settings;
    /// The sweep cleared its view to draw on it: from then on the view shows its points, of
    /// `settings`. A refused sweep leaves the view as it was.
    bool drew = false;
    std::int64_t runs = 0;  ///< degrees of stability drawn
    /// Why the walk over alfa stopped, once it started; kFault and kRefused endings say more.
    SweepStop stop = SweepStop::kReachedAlfa2;
    float stop_alfa = 0.0f;  ///< the degree of stability it stopped at
    float stop_umax = 0.0f;  ///< kPeakAboveLimit: the peak drawn there
    /// The spectral radius of the sampled loop of a failed run at stop_alfa (kDiverged,
    /// kClockStalled), when the loop can be analysed; worked out whatever the analysis asked.
    std::optional<double> stop_radius;
    float emin = 0.0f;                ///< the smallest error index
    std::optional<float> alfa_best;   ///< alfa*, where it was found
    std::optional<float> alfa_limit;  ///< alfa**, the first whose peak exceeded u0
    float e_limit = 0.0f;             ///< e** at alfa**
    float umax_limit = 0.0f;          ///< the peak at alfa**
    float optimum = 0.0f;             ///< the chosen degree of stability
    float e_optimum = 0.0f;           ///< its error index
    ControllerParameters parameters;  ///< its coefficients
    /// As far as the sweep got, when it was asked for (see SweepAnalysis).
    std::optional<SweepStabilitySummary> stability;
    /// Where the radius crosses 1 between the last drawn point and the failed run at stop_alfa,
    /// when no drawn point is unstable but the failed run's loop is: the sweep ran into the
    /// unstable region without drawing a point in it. Worked out with `stability`.
    std::optional<double> boundary_before_failed_run;

    /// Where the unstable region starts, on a chart that reaches on to stop_alfa when it starts
    /// past the last point (see boundary_before_failed_run); empty when nothing the sweep ran
    /// is unstable, or the stability was not asked for.
    std::optional<double> UnstableRegionStart() const {
        if (!stability) {
            return std::nullopt;
        }
        if (const std::optional<double> start = stability->RegionStart()) {
            return start;
        }
        return boundary_before_failed_run;
    }

    /// How far a chart's alfa axis reaches beyond its points to show the unstable region: on
    /// to the failed run at stop_alfa when the region starts past the last point (see
    /// boundary_before_failed_run); empty when the points' own range shows it, or there is none.
    std::optional<double> UnstableRegionReach() const {
        if (!boundary_before_failed_run) {
            return std::nullopt;
        }
        return static_cast<double>(stop_alfa);
    }

    /// As far as the sweep got, when the settings give design requirements.
    std::optional<RequirementsSummary> requirements;

    /// Whether the sweep chose its optimum and logged it: the minimum, the crossing and the
    /// optimum above are its.
    bool ChoseOptimum() const {
        return ending == Ending::kCompleted || ending == Ending::kAlfaStepLost;
    }
};

}  // namespace modal
