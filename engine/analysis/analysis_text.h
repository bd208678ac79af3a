#pragma once

#include <optional>
#include <string>

#include "engine/analysis/sampled_loop.h"
#include "engine/analysis/step_figures.h"

namespace modal {

// The analysis in words, for every front end that shows it: UTF-8, with a point whatever the
// locale, and "—" for a figure the run does not define.
namespace analysis_texts {

inline constexpr const char* kAnalysisPrefix = "Анализ: ";
inline constexpr const char* kUnavailable = "—";
inline constexpr const char* kOvershoot = "перерегулирование %.3f %%";
inline constexpr const char* kOvershootName = "перерегулирование";
inline constexpr const char* kRiseTime = "время нарастания %.3f сек";
inline constexpr const char* kRiseTimeName = "время нарастания";
inline constexpr const char* kSettlingTime = "время регулирования (2 %%) %.3f сек";
inline constexpr const char* kSettlingTimeName = "время регулирования (2 %)";
inline constexpr const char* kSteadyStateError = "установившаяся ошибка %.5f";
inline constexpr const char* kSteadyStateErrorName = "установившаяся ошибка";
inline constexpr const char* kUmax = "max|u|=%.3f";
inline constexpr const char* kUmaxName = "max|u|";
inline constexpr const char* kUmaxAt = "max|u|=%.3f при t=%.3f сек";
inline constexpr const char* kStable = "ρ=%.4f: замкнутая система устойчива";
inline constexpr const char* kUnstable = "ρ=%.4f: замкнутая система неустойчива";
inline constexpr const char* kStabilityUnknown =
    "ρ —: устойчивость дискретного контура не определена";

}  // namespace analysis_texts

/// Overshoot, rise time, settling time and steady-state error, separated by ", ".
std::string ResponseFiguresText(const StepFigures& figures);

/// The peak of |u|, with its time when it is known.
std::string UmaxText(const StepFigures& figures);

/// The sampled loop's spectral radius and what it says of the loop.
std::string StabilityText(const std::optional<LoopPoles>& poles);

}  // namespace modal
