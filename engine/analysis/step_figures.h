#pragma once

#include <cstdint>
#include <optional>

#include "engine/analysis/sampled_loop.h"
#include "engine/core/run_history.h"

namespace modal {

/// The step-response figures of one recorded run, in seconds and plain ratios. They are
/// analysis: computed in double from the stored floats of the run's history (every difference
/// and product lifted to double first), shown beside the defined numbers and never fed back.
/// A figure is empty when the run does not define it; none is ever NaN or infinite.
///
/// Every time is the `t` of a sample, the model time at the end of its step.
struct StepFigures {
    /// Whether the response the figures describe settles, as its sampled loop says.
    enum class Settling {
        kSettles,       ///< ρ < 1, or the loop was not asked (see JudgeBySampledLoop)
        kMayNotSettle,  ///< ρ is undecided or unknown: the figures stand, but may not last
        kNever,         ///< ρ >= 1: what lies past the simulated time outgrows them
    };

    Settling settling = Settling::kSettles;
    /// (x_max - 1) * 100 for the largest x of the run, 0 when x_max <= 1. Like the peak time,
    /// it is that of the simulated time only, unless the response settles.
    std::optional<double> overshoot_percent;
    /// The end of the first step whose x is x_max.
    std::optional<double> peak_time;
    /// From the first step with x >= 0.1 to the first with x >= 0.9; empty if x never reaches 0.9.
    std::optional<double> rise_time;
    /// The end of the step after the last one with |1 - x| > 0.02 (0 if there is none); empty if
    /// the run's last step is still outside that band.
    std::optional<double> settling_time;
    /// 1 - x at the run's last step; empty, as the settling time, for a response that never
    /// settles.
    std::optional<double> steady_state_error;
    /// The run's peak of |u| (trace.umax).
    std::optional<double> umax;
    /// The end of the first step at which |u| is umax.
    std::optional<double> umax_time;
};

/// The band around the set point that a run has settled into.
inline constexpr double kSettlingBand = 0.02;

/// The figures of a run handed over step by step, in constant memory: a run far longer than any
/// history keeps is measured whole.
class StepFiguresAccumulator {
public:
    /// The run's next step.
    void Add(const StepSample& sample);

    /// The figures of the steps added, for a run whose trace is `trace`. `whole` false: the steps
    /// added are only the first of the run, and what needs its end is left empty (see
    /// ComputeStepFigures).
    StepFigures Figures(const RunTrace& trace, bool whole = true) const;

private:
    std::int64_t count_ = 0;
    float x_max_ = 0.0f;  ///< and the end of the first step that reached it
    double peak_time_ = 0.0;
    std::optional<double> reached_10_;  ///< the end of the first step with x >= 0.1
    std::optional<double> reached_90_;
    bool outside_ever_ = false;  ///< some step lay outside the settling band
    bool outside_last_ = false;  ///< the last step did
    double settled_at_ = 0.0;    ///< the end of the step after the last one outside
    float x_last_ = 0.0f;
    float u_peak_ = 0.0f;  ///< the largest |u| so far, and the end of the first step with it
    double u_peak_time_ = 0.0;
};

/// The figures of `history`.
///
/// Only a completed run has a step response: for a run that diverged or whose clock stalled only
/// umax and umax_time are given, and a cancelled run, of which nothing counts, gives nothing.
///
/// A figure is given only when the kept samples decide it. When the history is truncated (the
/// run went on beyond its kept samples, past the size limit or past a fault), the last step and
/// the run's largest x are unknown: overshoot, peak time, settling time and steady-state error
/// are empty, while the rise time and the time of umax are given when the steps they name are
/// among the kept ones (a first occurrence in the kept prefix is the first of the run). A run of
/// no step at all (tfinite <= 0) gives only its umax, 0.
StepFigures ComputeStepFigures(const RunHistory& history);

/// Judges `figures` by the sampled loop `poles` of their run: for a loop with ρ >= 1, whose
/// response does not settle however long it runs, the settling time and the steady-state error
/// are undefined and so emptied; the overshoot and the peak stay, as those of the simulated
/// time. When ρ is undecided, or the loop could not be analysed, nothing is asserted either
/// way: the figures stay, marked as those of a response that may not settle. Every front end
/// shows the figures the door has judged so.
void JudgeBySampledLoop(StepFigures& figures, const std::optional<LoopPoles>& poles);

}  // namespace modal
