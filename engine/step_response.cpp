#include "step_response.h"

#include "engine.h"

namespace modal {
namespace {

/// Keeps every step of the run it watches.
class HistoryRecorder {
public:
    static constexpr bool kWatches = true;

    HistoryRecorder(const ModelSettings& settings, RunHistory& history)
        : dt_(Lift(settings.dt)), history_(history) {}

    void OnStep(const StepState& state) {
        // The time the step ends at, rounded as the loop's own clock is.
        const auto t_end = static_cast<float>(Lift(state.t) + dt_);
        history_.samples.push_back({t_end, state.x, state.x_d, state.x_dd, state.u, state.s});
        if (state.updated) {
            history_.update_steps.push_back(state.step);
        }
    }

    static constexpr bool KeepGoing() { return true; }

private:
    Wide dt_;
    RunHistory& history_;
};

}  // namespace

RunHistory RecordRun(const ModelSettings& settings, float alfa) {
    RunHistory history;
    history.alfa = alfa;
    ComputeParametersInto(settings, alfa, history.parameters);
    HistoryRecorder recorder(settings, history);
    history.trace = IntegrateClosedLoop(settings, history.parameters, recorder);
    return history;
}

}  // namespace modal
