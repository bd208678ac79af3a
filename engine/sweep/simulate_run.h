#pragma once

#include <optional>
#include <string>

#include "engine/core/closed_loop.h"
#include "engine/core/model.h"
#include "engine/settings/message_log.h"

namespace modal {

/// The log line that refuses settings under which a run could never end (its clock would run
/// backwards until it stalled, some 2^24 steps later), or nothing when a run may go ahead. A
/// sweep and a single step response refuse by this one rule.
std::optional<std::string> RunRefusal(const ModelSettings& settings);

/// The engine's own run for `alfa_value`: synthesises the controller into `parameters` and
/// simulates the step response. Fills `result` and returns true when the run reaches tfinite;
/// returns false, leaving `result` as it was, when it diverged or its clock stalled (the latter
/// logged). A fault throws FloatingPointError with `parameters` as far as the synthesis stored
/// them.
bool SimulateRunInto(const ModelSettings& settings, float alfa_value,
                     ControllerParameters& parameters, RunResult& result, MessageLog& log);

/// SimulateRunInto, saying how the run ended: kCompleted, kDiverged or kClockStalled.
RunStatus SimulateRunStatus(const ModelSettings& settings, float alfa_value,
                            ControllerParameters& parameters, RunResult& result, MessageLog& log);

/// Logs that the clock of the run for `alfa_value` stood still at `t`.
void LogClockStalled(MessageLog& log, const ModelSettings& settings, float alfa_value, float t);

}  // namespace modal
