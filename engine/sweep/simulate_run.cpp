/*
 * Carries out one run for a given alfa: synthesis fills the caller's coefficients, the loop is
 * integrated with them, and the trace's status decides what is stored or logged. The sweep asks
 * for a refusal once, before its first run, because the run functions don't repeat that test.
 */
#include "engine/sweep/simulate_run.h"

#include "engine/core/closed_loop.h"
#include "engine/core/error_index.h"
#include "engine/core/float_faults.h"
#include "engine/core/reference_step.h"
#include "engine/core/synthesis.h"
#include "engine/settings/texts.h"

namespace modal {

std::optional<std::string> RunRefusal(const ModelSettings& settings) {
    // Only this defect refuses; whatever else DefectOf may report lets the run go ahead.
    if (DefectOf(settings) == LoopDefect::kClockRunsBackwards) {
        return FormatLine(texts::kStepNotPositive, AsDouble(settings.dt));
    }
    return std::nullopt;
}

bool SimulateRunInto(const ModelSettings& settings, float alfa_value,
                     ControllerParameters& parameters, RunResult& result, MessageLog& log) {
    return SimulateRunStatus(settings, alfa_value, parameters, result, log) ==
           RunStatus::kCompleted;
}

RunStatus SimulateRunStatus(const ModelSettings& settings, float alfa_value,
                            ControllerParameters& parameters, RunResult& result, MessageLog& log) {
    // Synthesis comes first because the integration reads these coefficients; they stay in the
    // caller's object even when the run then fails.
    ComputeParametersInto(settings, alfa_value, parameters);
    const RunTrace trace = IntegrateClosedLoop(settings, parameters);
    // A fault anywhere in the run outranks how it ended: the flags are sticky and were raised
    // before whatever test stopped the loop.
    CheckFloatFaults();
    switch (trace.status) {
        case RunStatus::kCompleted:
            result.e = ErrorIndex(settings, trace.s);
            result.umax = trace.umax;
            return RunStatus::kCompleted;
        // Folding a cancelled run into this case keeps callers to three statuses. Nothing is
        // logged here, unlike for a stalled clock.
        case RunStatus::kDiverged:
        case RunStatus::kCancelled:  // nobody cancels the engine's own runs
            return RunStatus::kDiverged;
        case RunStatus::kClockStalled:
            LogClockStalled(log, settings, alfa_value, trace.t);
            return RunStatus::kClockStalled;
    }
    return RunStatus::kDiverged;
}

// Kept separate so that the sweep can log the same line for a stalled run that a worker computed.
void LogClockStalled(MessageLog& log, const ModelSettings& settings, float alfa_value, float t) {
    PrintMessage(log, texts::kClockStalled, AsDouble(alfa_value), AsDouble(t),
                 AsDouble(settings.dt), AsDouble(settings.tfinite));
}

}  // namespace modal
