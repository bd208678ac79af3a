#pragma once

// The fixed texts of the step-response window beyond those the engine shares, in UTF-8. The
// formats take printf conversions.
namespace modal::ui::response_texts {

// The title of the chart's time axis.
inline constexpr const char* kTimeAxisTitle = "t, сек";

// Names of the chart's level lines.
inline constexpr const char* kSetPointLabel = "x уст = 1";
inline constexpr const char* kLimitsLabel = "±u0";

// How the run ended.
inline constexpr const char* kRunCompleted = "Расчет завершен: t=%.2f сек, шагов %lld";
// %s: why it was cut short, the engine's clause (texts::kErrorIntegralExceeded or
// texts::kStableButSlow).
inline constexpr const char* kRunDiverged = "Расчет прерван на шаге %lld при t=%.2f сек: %s";
inline constexpr const char* kRunClockStalled =
    "Расчет остановлен на шаге %lld: время t=%.2f сек перестало расти, шаг dt=%.10f слишком мал "
    "для tfinite=%.2f сек";
inline constexpr const char* kRunTruncated = ". Показаны первые %lld шагов";

// Settings read again for the response that are not those the sweep drew the point with.
inline constexpr const char* kSettingsChanged =
    "Настройки изменены после построения графика (%s): переходный процесс рассчитан по новым "
    "настройкам";

// The plot of the sampled loop's poles.
inline constexpr const char* kPolesTitle = "Полюса z (анализ)";
inline constexpr const char* kPolesUnavailable = "Полюса не определены";

}  // namespace modal::ui::response_texts
