#include "engine.h"
#include "float_faults.h"
#include "texts.h"

namespace modal {

RunTrace IntegrateClosedLoop(const ModelSettings& settings,
                             const ControllerParameters& parameters) {
    NoObserver nobody;
    return IntegrateClosedLoop(settings, parameters, nobody);
}

bool Engine::SimulateRun(float alfa_value, RunResult& result) {
    ComputeParameters(alfa_value);
    const RunTrace trace = IntegrateClosedLoop(settings, parameters);
    // A fault anywhere in the run outranks how it ended: the flags are sticky and were raised
    // before whatever test stopped the loop.
    CheckFloatFaults();
    switch (trace.status) {
        case RunStatus::kCompleted:
            result.e = StoreFloat(Lift(trace.s) * Lift(settings.x1));
            result.umax = trace.umax;
            return true;
        case RunStatus::kDiverged:
        case RunStatus::kCancelled:  // nobody cancels the engine's own runs
            return false;
        case RunStatus::kClockStalled:
            LogClockStalled(alfa_value, trace.t);
            return false;
    }
    return false;
}

void Engine::LogClockStalled(float alfa_value, float t) {
    PrintMessage(log_, texts::kClockStalled, static_cast<double>(alfa_value),
                 static_cast<double>(t), static_cast<double>(settings.dt),
                 static_cast<double>(settings.tfinite));
}

}  // namespace modal
