#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cli/stdout_log.h"
#include "engine/engine.h"

namespace modal::cli {

/// What `modal-synth-cli run` was asked for.
struct RunRequest {
    std::string alfa_text;  ///< the degree of stability as typed, read by the engine's separator
    std::optional<std::filesystem::path> csv;
    std::optional<std::filesystem::path> png;
    std::optional<std::filesystem::path> json;
    std::optional<std::filesystem::path> bode;  ///< the open loop's Bode plot, PNG
};

/// Simulates the step response for the typed degree of stability: the echo lines and one line
/// on how the run went go to `log`, the time history to the files asked for. Returns the exit
/// status.
int RunStepResponse(Engine& engine, StdoutLog& log, const RunRequest& request);

}  // namespace modal::cli
