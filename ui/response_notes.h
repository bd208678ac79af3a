#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/model.h"
#include "engine/step_response.h"

namespace modal::ui {

// The lines under a step response's chart, in UTF-8 with a point whatever the locale.

/// How the run ended: completed, cut short as diverged (and why), or stopped by a stalled clock,
/// with its last time and step; and how much of it is shown when the history is not whole.
std::string RunEndingLine(const StepResponse& response);

/// The settings file's keys whose values differ between `swept` and `now`, in the file's
/// order. dt is derived from part and factor and is not a key.
std::vector<std::string> ChangedSettingKeys(const ModelSettings& swept, const ModelSettings& now);

/// Names the keys that changed since the sweep; empty when none did.
std::string SettingsChangedLine(const std::vector<std::string>& keys);

/// The step figures, labelled as analysis; an undefined figure reads "—".
std::string FiguresLine(const StepFigures& figures);

/// The sampled loop's spectral radius and what it says of the loop, labelled as analysis.
std::string StabilityLine(const std::optional<LoopPoles>& poles);

/// The sampled loop's margins, or that it is unstable and has none.
std::string MarginsLine(const std::optional<LoopMargins>& margins);

}  // namespace modal::ui
