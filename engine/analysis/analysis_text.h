#pragma once

#include <optional>
#include <string>

#include "engine/analysis/margins.h"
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
/// The overshoot of a response that may not settle: what the simulated time saw of it.
inline constexpr const char* kOvershootOverRun = "перерегулирование за время расчета %.3f %%";
inline constexpr const char* kOvershootOverRunName = "перерегулирование за время расчета";
/// Said before the figures of a response whose sampled loop has ρ >= 1.
inline constexpr const char* kNeverSettles = "процесс не устанавливается (ρ ≥ 1): ";
/// Said before the figures when ρ is undecided or unknown: they stand, but nothing is asserted.
inline constexpr const char* kMayNotSettle =
    "процесс может не установиться (устойчивость не определена): ";
inline constexpr const char* kRiseTime = "время нарастания %.3f сек";
inline constexpr const char* kRiseTimeName = "время нарастания";
inline constexpr const char* kSettlingTime = "время регулирования (2 %%) %.3f сек";
inline constexpr const char* kSettlingTimeName = "время регулирования (2 %)";
inline constexpr const char* kSteadyStateError = "установившаяся ошибка %.5f";
inline constexpr const char* kSteadyStateErrorName = "установившаяся ошибка";
inline constexpr const char* kUmax = "max|u|=%.3f";
inline constexpr const char* kUmaxName = "max|u|";
inline constexpr const char* kUmaxAt = "max|u|=%.3f при t=%.3f сек";
inline constexpr const char* kStable = "ρ=%s: замкнутая система устойчива";
inline constexpr const char* kUnstable = "ρ=%s: замкнутая система неустойчива";
inline constexpr const char* kRadius = "%.4f";
/// From here on ρ is written in exponent form: four decimals would make it a long row of
/// digits that say no more.
inline constexpr double kLargeRadius = 1e4;
inline constexpr const char* kLargeRadiusFormat = "%.4e";
inline constexpr const char* kStabilityUnknown =
    "ρ —: устойчивость дискретного контура не определена";
/// ρ is known only to within its error bound, and that reaches 1.
inline constexpr const char* kStabilityUndecided =
    "ρ≈%s: устойчивость дискретного контура не определена";

inline constexpr const char* kMarginsPrefix = "Запасы устойчивости: ";
inline constexpr const char* kMarginsUnknown = "Запасы устойчивости —";
inline constexpr const char* kMarginsUnstable =
    "Запасы устойчивости: замкнутая система неустойчива, запасов нет";
inline constexpr const char* kGainMargins = "по усилению %s / %s";
inline constexpr const char* kGainMargin = "%+.1f дБ";
inline constexpr const char* kPhaseMargin = "по фазе %.1f° на частоте %.3f Гц";
inline constexpr const char* kPhaseMarginName = "по фазе";
inline constexpr const char* kDelayMargin = "по запаздыванию %.3f сек";
inline constexpr const char* kDelayMarginName = "по запаздыванию";
inline constexpr const char* kPlantError = "допустимая погрешность объекта ±%.1f %%";
/// The same, in a few words for a tool tip: no frequency, no delay margin.
inline constexpr const char* kMarginsBriefPrefix = "Запасы: ";
inline constexpr const char* kMarginsBriefUnknown = "Запасы —";
inline constexpr const char* kMarginsBriefUnstable = "Запасов нет: замкнутая система неустойчива";
inline constexpr const char* kBriefGainMargins = "усиление %s / %s";
inline constexpr const char* kBriefPhaseMargin = "фаза %.1f°";
inline constexpr const char* kBriefPhaseMarginName = "фаза";
inline constexpr const char* kBriefPlantError = "погрешность объекта ±%.1f %%";

}  // namespace analysis_texts

/// `text` with every number that reads as zero written without a sign, a minus or the plus of a
/// margin upwards: a figure rounded to zero is zero, whichever side it came from. An exponent's
/// sign stays.
std::string WithoutSignedZeros(std::string text);

/// Overshoot, rise time, settling time and steady-state error, separated by ", ", after what the
/// sampled loop says of their settling when it is not a plain yes.
std::string ResponseFiguresText(const StepFigures& figures);

/// The peak of |u|, with its time when it is known.
std::string UmaxText(const StepFigures& figures);

/// A spectral radius as the analysis writes it: four decimals, or in exponent form when large.
std::string RadiusText(double radius);

/// The sampled loop's spectral radius and what it says of the loop, when it says anything.
std::string StabilityText(const std::optional<LoopPoles>& poles);

/// The sampled loop's margins: gain (up / down), phase and its frequency, delay and the plant
/// error it tolerates, separated by ", "; or that the loop is unstable and so has none.
std::string MarginsText(const std::optional<LoopMargins>& margins);

/// The margins in a line short enough for a tool tip: the gain margins (up / down), the phase
/// margin and the plant error it tolerates; or that the loop is unstable and so has none.
std::string MarginsBriefText(const std::optional<LoopMargins>& margins);

}  // namespace modal
