#include "engine/core/run_history.h"

#include "engine/core/float_faults.h"
#include "engine/core/synthesis.h"

namespace modal {
namespace {

/// Keeps the steps of the run it watches, up to the first one that faulted or the limit, and
/// hands them on to the observer, when there is one.
class HistoryRecorder {
public:
    static constexpr bool kWatches = true;

    HistoryRecorder(RunHistory& history, const RecordingOptions& options)
        : history_(history), options_(options) {}

    void OnStep(const StepState& state) {
        const bool recording = !history_.truncated;
        if (!recording && options_.observer == nullptr) {
            return;
        }
        // A step whose arithmetic faulted holds an infinity or worse: the history ends before
        // it, as the sweep draws no point for a run that faulted.
        if (recording && FloatFaultPending()) {
            history_.truncated = true;
            return;
        }
        const StepSample& sample = state.sample;
        if (options_.observer != nullptr) {
            options_.observer->OnStep(sample);
        }
        if (!recording) {
            return;
        }
        if (history_.recorded_steps == options_.max_steps) {
            history_.truncated = true;
            return;
        }
        ++history_.recorded_steps;
        if (options_.keep_samples) {
            history_.samples.push_back(sample);
            if (state.updated) {
                history_.update_steps.push_back(state.step);
            }
        }
        if (options_.observer != nullptr) {
            options_.observer->OnRecordedStep(sample, state.step, state.updated);
        }
    }

    static constexpr bool KeepGoing() { return true; }

private:
    RunHistory& history_;
    const RecordingOptions& options_;
};

}  // namespace

void RecordRunInto(const ModelSettings& settings, float alfa, RunHistory& history,
                   std::size_t max_steps) {
    RecordingOptions options;
    options.max_steps = max_steps;
    RecordRunInto(settings, alfa, history, options);
}

void RecordRunInto(const ModelSettings& settings, float alfa, RunHistory& history,
                   const RecordingOptions& options) {
    history = RunHistory{};
    history.alfa = alfa;
    ComputeParametersInto(settings, alfa, history.parameters);
    HistoryRecorder recorder(history, options);
    history.trace = IntegrateClosedLoop(settings, history.parameters, recorder);
}

RunHistory RecordRun(const ModelSettings& settings, float alfa) {
    RunHistory history;
    RecordRunInto(settings, alfa, history);
    return history;
}

}  // namespace modal
