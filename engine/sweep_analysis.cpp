/*
 * Works out, in double, how stable the sampled loop is beside a sweep's float runs. During a
 * sweep, each drawn point passes through a running stability tracker and, when margins were asked
 * for, gets margins computed ahead on a worker or here. A failed last run is taken after the drawn
 * points, because its boundary is sought against them. The free functions at the end answer the
 * same questions for a single alfa by synthesising its controller again.
 */
#include "engine/sweep_analysis.h"

#include "engine/analysis/float_environment.h"
#include "engine/analysis/margins.h"
#include "engine/analysis/sampled_loop.h"
#include "engine/core/float_faults.h"
#include "engine/core/synthesis.h"

namespace modal {

SweepAnalyser::SweepAnalyser(const ModelSettings& settings, SweepAnalysis analysis,
                             std::shared_ptr<const MarginsAnalysis> margins)
    : settings_(settings),
      stability_(settings,
                 analysis == SweepAnalysis::kRegion || analysis == SweepAnalysis::kRegionWithMargins
                     ? SweepStability::Radii::kForTheRegion
                     : SweepStability::Radii::kEveryPoint) {
    if (WithMargins(analysis)) {
        margins_ = margins ? std::move(margins) : std::make_shared<const MarginsAnalysis>(settings);
    }
}

RunAnalysis SweepAnalyser::AheadOfTheSweep() const {
    if (!margins_) {
        return {};
    }
    // The lambda holds its own reference to the shared analysis, so a worker can still call it
    // whatever becomes of this object.
    return [margins = margins_](const ControllerParameters& parameters) {
        return margins->Of(parameters);
    };
}

void SweepAnalyser::TakeRun(const ControllerParameters& parameters, const RunResult& /*result*/,
                            bool margins_known, SweepPoint& point) {
    // The tracker compares neighbouring points, so points must arrive in the order drawn, with
    // point.alfa already set.
    point.rho = stability_.Add(point.alfa, parameters);
    if (!margins_) {
        return;
    }
    // Margins known but empty mean the loop could not be analysed, so they are not tried again.
    if (!margins_known) {
        point.margins = margins_->Of(parameters);
    }
    // The strict comparison keeps the first of equals: tolerated errors of 20, 35 and 35 percent
    // select the second point. The first stable point is taken whatever its error.
    if (point.margins && point.margins->stable &&
        (!most_robust_ || point.margins->plant_error_percent > most_robust_error_)) {
        most_robust_ = point.alfa;
        most_robust_error_ = point.margins->plant_error_percent;
    }
}

void SweepAnalyser::TakeFailedRun(float alfa, SweepReport& report) const {
    const FloatEnvironmentGuard guard;
    // The controller the failed run had: the sweep has since synthesised its optimum's.
    ControllerParameters parameters;
    try {
        ComputeParametersInto(stability_.Settings(), alfa, parameters);
    } catch (const FloatingPointError&) {
        return;
    }
    const std::optional<LoopPoles> poles = AnalyseSampledLoop(stability_.Settings(), parameters);
    if (!poles) {
        return;
    }
    report.stop_radius = poles->spectral_radius;
    // Once a drawn point is unstable, the summary already says where the region starts.
    if (!poles->Stable() && !stability_.first_unstable()) {
        // The drawn points' own summary stays theirs: a copy brackets the crossing.
        SweepStability with_failed_run = stability_;
        with_failed_run.Add(alfa, parameters);
        // With radius 0.98 at the last drawn alfa 2.0 and 1.02 at a failed 2.1, the crossing lies
        // between them; with nothing to bracket it, 2.1 itself is reported.
        report.boundary_before_failed_run =
            with_failed_run.boundary().value_or(static_cast<double>(alfa));
    }
}

SweepStabilitySummary SweepAnalyser::Summary() const {
    // Filled by position: swapping the last two, both optional floats, would still compile.
    return {stability_.first_unstable(), stability_.boundary(), stability_.best_damped(),
            most_robust_};
}

namespace {

/// The float controller the engine synthesises for `alfa`: the one a sweep of `settings` ran at
/// a point it drew. Empty when the synthesis faults, which it did not at such a point.
std::optional<ControllerParameters> DrawnController(const ModelSettings& settings, float alfa) {
    ControllerParameters parameters;
    try {
        ComputeParametersInto(settings, alfa, parameters);
    } catch (const FloatingPointError&) {
        // Drops coefficients that the fault may have left half computed.
        return std::nullopt;
    }
    return parameters;
}

}  // namespace

std::optional<PointStability> LoopStabilityAt(const ModelSettings& settings, float alfa) {
    const FloatEnvironmentGuard guard;
    const std::optional<ControllerParameters> parameters = DrawnController(settings, alfa);
    if (!parameters) {
        return std::nullopt;
    }
    const std::optional<LoopPoles> poles = AnalyseSampledLoop(settings, *parameters);
    if (!poles) {
        return std::nullopt;
    }
    return PointStability{poles->spectral_radius, poles->Stable()};
}

std::optional<LoopMargins> LoopMarginsAt(const ModelSettings& settings, float alfa) {
    // Builds an analysis for this one call; for many alfas, make one and use the overload below.
    return LoopMarginsAt(MarginsAnalysis(settings), alfa);
}

std::optional<LoopMargins> LoopMarginsAt(const MarginsAnalysis& analysis, float alfa) {
    const FloatEnvironmentGuard guard;
    const std::optional<ControllerParameters> parameters =
        DrawnController(analysis.Settings(), alfa);
    if (!parameters) {
        return std::nullopt;
    }
    return analysis.Of(*parameters);
}

}  // namespace modal
