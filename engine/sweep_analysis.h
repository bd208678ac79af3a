#pragma once

#include <memory>
#include <optional>

#include "engine/analysis/margins.h"
#include "engine/analysis/sweep_stability.h"
#include "engine/core/model.h"
#include "engine/sweep/sweep.h"
#include "engine/sweep/sweep_report.h"

namespace modal {

/// The analysis a sweep asked for, run by run beside it: one SweepStability over the drawn
/// points, in the order drawn, on the sweep's thread, and each point's margins when asked for.
class SweepAnalyser final : public SweepRunHook {
public:
    /// `analysis` is anything but kNone; `margins`, for the analyses with margins, works out the
    /// points' margins (made for `settings` when empty).
    SweepAnalyser(const ModelSettings& settings, SweepAnalysis analysis,
                  std::shared_ptr<const MarginsAnalysis> margins = nullptr);

    /// The margins, when asked for: on the workers, each point's from its own controller
    /// alone, so that they are the same whoever works them out.
    RunAnalysis AheadOfTheSweep() const override;

    void TakeRun(const ControllerParameters& parameters, const RunResult& result,
                 bool margins_known, SweepPoint& point) override;

    /// Takes the run at `alfa` that ended the sweep without a point, after the drawn ones, into
    /// `report`: its loop's spectral radius (stop_radius; empty when the loop cannot be
    /// analysed) and, when no drawn point is unstable but it is, where the region it ran into
    /// starts (boundary_before_failed_run). Leaves the floating-point status flags as it found
    /// them.
    void TakeFailedRun(float alfa, SweepReport& report) const;

    /// What the points taken so far say.
    SweepStabilitySummary Summary() const;

private:
    ModelSettings settings_;
    std::shared_ptr<const MarginsAnalysis> margins_;  ///< empty without the margins
    SweepStability stability_;
    std::optional<float> most_robust_;
    double most_robust_error_ = 0.0;  ///< the plant error most_robust_ tolerates, percent
};

/// The sampled loop's stability at `alfa` under `settings`, with the float controller the
/// engine synthesises for it: the controller a sweep of those settings ran at a point it drew.
/// Empty when the loop cannot be analysed or its synthesis faults. Leaves the floating-point
/// status flags as it found them.
std::optional<PointStability> LoopStabilityAt(const ModelSettings& settings, float alfa);

/// The sampled loop's margins at `alfa` under `settings`, with the controller as for
/// LoopStabilityAt; empty when the loop cannot be analysed or its synthesis faults. Leaves the
/// floating-point status flags as it found them.
std::optional<LoopMargins> LoopMarginsAt(const ModelSettings& settings, float alfa);

/// The same, by `analysis`, made for the settings.
std::optional<LoopMargins> LoopMarginsAt(const MarginsAnalysis& analysis, float alfa);

}  // namespace modal
