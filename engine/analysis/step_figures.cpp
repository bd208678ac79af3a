#include "step_figures.h"

#include <cmath>
#include <initializer_list>

#include "float_environment.h"

namespace modal {
namespace {

/// A recorded run keeps no sample past a fault, so only a history built by hand can hold a NaN
/// or an infinity; a figure made of one is not shown as a number.
void ForgetNonFinite(StepFigures& figures) {
    for (std::optional<double>* figure :
         {&figures.overshoot_percent, &figures.peak_time, &figures.rise_time,
          &figures.settling_time, &figures.steady_state_error, &figures.umax, &figures.umax_time}) {
        if (*figure && !std::isfinite(**figure)) {
            figure->reset();
        }
    }
}

}  // namespace

// The comparisons are the quiet ones: a NaN in a hand-made history raises no flag that the
// engine's next check would take for a fault of its own run.
void StepFiguresAccumulator::Add(const StepSample& sample) {
    const auto t = static_cast<double>(sample.t);
    const auto x = static_cast<double>(sample.x);
    if (count_ == 0 || std::isgreater(sample.x, x_max_)) {
        x_max_ = sample.x;
        peak_time_ = t;
    }
    if (!reached_10_ && std::isgreaterequal(x, 0.1)) {
        reached_10_ = t;
    }
    if (!reached_90_ && std::isgreaterequal(x, 0.9)) {
        reached_90_ = t;
    }
    if (std::isgreater(std::fabs(1.0 - x), kSettlingBand)) {
        outside_ever_ = true;
        outside_last_ = true;
    } else if (outside_last_) {
        outside_last_ = false;
        settled_at_ = t;
    }
    const float u = std::fabs(sample.u);
    if (count_ == 0 || std::isgreater(u, u_peak_)) {
        u_peak_ = u;
        u_peak_time_ = t;
    }
    x_last_ = sample.x;
    ++count_;
}

StepFigures StepFiguresAccumulator::Figures(const RunTrace& trace, bool whole) const {
    StepFigures figures;
    if (trace.status == RunStatus::kCancelled) {
        return figures;
    }
    if (std::isfinite(trace.umax)) {
        figures.umax = static_cast<double>(trace.umax);
        // The peak of the steps added is the run's only when it is the run's peak.
        if (count_ > 0 && u_peak_ == trace.umax) {
            figures.umax_time = u_peak_time_;
        }
    }
    if (trace.status == RunStatus::kCompleted && count_ > 0) {
        if (reached_90_) {
            // A step that reaches 0.9 has reached 0.1: the first such step is never later.
            figures.rise_time = *reached_90_ - *reached_10_;
        }
        if (whole) {
            const auto x_max = static_cast<double>(x_max_);
            figures.overshoot_percent = std::isgreater(x_max, 1.0) ? (x_max - 1.0) * 100.0 : 0.0;
            figures.peak_time = peak_time_;
            figures.steady_state_error = 1.0 - static_cast<double>(x_last_);
            if (!outside_ever_) {
                figures.settling_time = 0.0;
            } else if (!outside_last_) {
                figures.settling_time = settled_at_;
            }
        }
    }
    ForgetNonFinite(figures);
    return figures;
}

StepFigures ComputeStepFigures(const RunHistory& history) {
    // What the analysis does to the status flags stays inside it.
    const FloatEnvironmentGuard guard;
    StepFiguresAccumulator accumulator;
    for (const StepSample& sample : history.samples) {
        accumulator.Add(sample);
    }
    return accumulator.Figures(history.trace, !history.truncated);
}

void JudgeBySampledLoop(StepFigures& figures, const std::optional<LoopPoles>& poles) {
    if (!poles || !poles->Decided()) {
        figures.settling = StepFigures::Settling::kMayNotSettle;
    } else if (poles->Stable()) {
        figures.settling = StepFigures::Settling::kSettles;
    } else {
        figures.settling = StepFigures::Settling::kNever;
        figures.settling_time.reset();
        figures.steady_state_error.reset();
    }
}

}  // namespace modal
