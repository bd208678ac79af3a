#include "step_figures.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "float_environment.h"

namespace modal {
namespace {

double Time(const StepSample& sample) {
    return static_cast<double>(sample.t);
}

/// The end of the first kept step whose x reaches `level`, or empty.
std::optional<double> FirstReaching(const std::vector<StepSample>& samples, double level) {
    const auto found = std::find_if(samples.begin(), samples.end(), [level](const StepSample& s) {
        return static_cast<double>(s.x) >= level;
    });
    if (found == samples.end()) {
        return std::nullopt;
    }
    return Time(*found);
}

/// What only the whole of a completed run decides: its largest x and its last step.
void AddWholeRunFigures(const std::vector<StepSample>& samples, StepFigures& figures) {
    const auto peak =
        std::max_element(samples.begin(), samples.end(),
                         [](const StepSample& a, const StepSample& b) { return a.x < b.x; });
    const double x_max = static_cast<double>(peak->x);
    figures.overshoot_percent = x_max > 1.0 ? (x_max - 1.0) * 100.0 : 0.0;
    figures.peak_time = Time(*peak);  // max_element names the first of equal largest values

    figures.steady_state_error = 1.0 - static_cast<double>(samples.back().x);

    const auto outside = std::find_if(samples.rbegin(), samples.rend(), [](const StepSample& s) {
        return std::fabs(1.0 - static_cast<double>(s.x)) > kSettlingBand;
    });
    if (outside == samples.rend()) {
        figures.settling_time = 0.0;
    } else if (outside != samples.rbegin()) {
        // The reverse iterator's base is the step after the one it names.
        figures.settling_time = Time(*outside.base());
    }
}

void AddCompletedRunFigures(const RunHistory& history, StepFigures& figures) {
    const std::optional<double> reached_90 = FirstReaching(history.samples, 0.9);
    if (reached_90) {
        // A step that reaches 0.9 has reached 0.1: the first such step is never later.
        figures.rise_time = *reached_90 - *FirstReaching(history.samples, 0.1);
    }
    if (!history.truncated) {
        AddWholeRunFigures(history.samples, figures);
    }
}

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

StepFigures ComputeStepFigures(const RunHistory& history) {
    // A NaN in a hand-made history would raise the invalid flag in the comparisons below.
    const FloatEnvironmentGuard guard;
    StepFigures figures;
    const RunStatus status = history.trace.status;
    if (status == RunStatus::kCancelled) {
        return figures;
    }
    const std::vector<StepSample>& samples = history.samples;
    const float umax = history.trace.umax;
    if (std::isfinite(umax)) {
        figures.umax = static_cast<double>(umax);
        const auto peak_u =
            std::find_if(samples.begin(), samples.end(),
                         [umax](const StepSample& s) { return std::fabs(s.u) == umax; });
        if (peak_u != samples.end()) {
            figures.umax_time = Time(*peak_u);
        }
    }

    if (status == RunStatus::kCompleted && !samples.empty()) {
        AddCompletedRunFigures(history, figures);
    }
    ForgetNonFinite(figures);
    return figures;
}

}  // namespace modal
