#include "engine/core/run_history.h"

#include "engine/core/float_faults.h"
#include "engine/core/synthesis.h"

namespace modal {
namespace {

/// Keeps the steps of the run it watches, up to the first one that faulted or the limit.
class HistoryRecorder {
public:
    static constexpr bool kWatches = true;

    HistoryRecorder(RunHistory& history, std::size_t max_steps)
        : history_(history), max_steps_(max_steps) {}

    void OnStep(const StepState& state) {
        if (history_.truncated) {
            return;
        }
        // A step whose arithmetic faulted holds an infinity or worse: the history ends before
        // it, as the sweep draws no point for a run that faulted.
        if (history_.samples.size() == max_steps_ || FloatFaultPending()) {
            history_.truncated = true;
            return;
        }
        history_.samples.push_back(state.sample);
        if (state.updated) {
            history_.update_steps.push_back(state.step);
        }
    }

    static constexpr bool KeepGoing() { return true; }

private:
    RunHistory& history_;
    std::size_t max_steps_;
};

}  // namespace

void RecordRunInto(const ModelSettings& settings, float alfa, RunHistory& history,
                   std::size_t max_steps) {
    history = RunHistory{};
    history.alfa = alfa;
    ComputeParametersInto(settings, alfa, history.parameters);
    HistoryRecorder recorder(history, max_steps);
    history.trace = IntegrateClosedLoop(settings, history.parameters, recorder);
}

RunHistory RecordRun(const ModelSettings& settings, float alfa) {
    RunHistory history;
    RecordRunInto(settings, alfa, history);
    return history;
}

}  // namespace modal
