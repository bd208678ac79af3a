#pragma once

#include "engine/core/float_faults.h"

// Every fixed text the program shows, in UTF-8. The log formats take printf conversions.
namespace modal::texts {

// Echo of the settings.
inline constexpr const char* kEchoHeader = "Расчет будет выполнен для следующих исходных данных:";
inline constexpr const char* kEchoData =
    "x1=%.3f f0=%.3f Ku=%.3f Kf=%.3f part=%.3f u0=%.3f a2=%.3f a1=%.3f";
inline constexpr const char* kEchoIntegrationHeader = "Параметры интегрирования:";
inline constexpr const char* kEchoIntegration = "Кратность dt=%i dt=%.4f сек tfinite=%.2f сек";

// The sweep.
inline constexpr const char* kCalculating = "Выполняю расчет...";
inline constexpr const char* kLimitExceeded = "При alfa=%.3f max(u)=%.3f стал больше чем u0=%.3f";
inline constexpr const char* kErrorAtLimit = "Также при alfa=%.3f e=%.3f";
inline constexpr const char* kMinimum = "Минимум e=%.5f достигнут при alfa=%.3f";
inline constexpr const char* kSynthesisResults = "Результаты синтеза:";
// "aопт" starts with a Latin letter: users compare the log with earlier reports letter for
// letter.
inline constexpr const char* kLimitChosen = "alfa**=%.3f < alfa*=%.3f, значит aопт=%.3f";
inline constexpr const char* kMinimumChosen = "alfa**=%.3f > alfa*=%.3f, значит alfaопт=%.3f";
inline constexpr const char* kOptimumError = "Минимально возможная ошибка e(%.3f)=%.5f";
inline constexpr const char* kOptimumParameters =
    "Для оптимальной степени устойчивости alfaопт=%.5f Ke=%.5f b2=%.10f b1=%.10f";

// Only when the settings give design requirements: the design the report would choose under
// them, after everything above.
inline constexpr const char* kRequirementsChoice =
    "Наименьшая ошибка с требуемыми запасами устойчивости при alfa=%.5f: e=%.5f Ke=%.5f "
    "b2=%.10f b1=%.10f";
inline constexpr const char* kRequirementsUnmet =
    "Требуемые запасы устойчивости не выполнены ни при одном alfa, где max(u) не больше u0";

// Settings the sweep refuses, and sweeps that cannot go on.
inline constexpr const char* kStepNotPositive =
    "Шаг интегрирования dt=%.4f сек должен быть больше нуля";
inline constexpr const char* kAlfaStepNotPositive = "Шаг alfastep=%.5f должен быть больше нуля";
inline constexpr const char* kAlfaStepTooSmall =
    "Шаг alfastep=%.10f слишком мал: alfa=%.5f больше не растет";
inline constexpr const char* kClockStalled =
    "При alfa=%.3f время t=%.2f сек перестало расти: шаг dt=%.10f слишком мал для "
    "tfinite=%.2f сек";
inline constexpr const char* kNoRunCompleted =
    "Нет ни одного успешного расчета: оптимальная степень устойчивости не найдена";

// The typed degree of stability.
inline constexpr const char* kGivenParameters =
    "Для степени устойчивости alfa=%.5f Ke=%.5f b2=%.5f b1=%.5f";
inline constexpr const char* kAlfaRequired = "Надо указать степень устойчивости";

// One run's step response, summed up on the command line.
inline constexpr const char* kRunCompleted =
    "Переходный процесс при alfa=%.5f Ke=%.5f b2=%.5f b1=%.5f e=%.5f max|u|=%.5f шагов %lld: "
    "расчет завершен";
inline constexpr const char* kRunDiverged =
    "Переходный процесс при alfa=%.5f Ke=%.5f b2=%.5f b1=%.5f max|u|=%.5f шагов %lld: "
    "расчет прерван на шаге %lld, %s";
// Why a run was cut short (the %s above): its error integral passed the limit, and, when its
// sampled loop is stable, that it was too slow. The limit is the run's own.
inline constexpr const char* kErrorIntegralExceeded = "интеграл ошибки больше %g";
inline constexpr const char* kStableButSlow =
    "контур устойчив, но медленный: интеграл ошибки превысил %g";
inline constexpr const char* kRunClockStalled =
    "Переходный процесс при alfa=%.5f Ke=%.5f b2=%.5f b1=%.5f max|u|=%.5f шагов %lld: "
    "время t=%.2f сек перестало расти на шаге %lld";

// Faults: the arithmetic raises them with these messages, where it arises.
inline constexpr const char* kInvalidFloatingPointOperation = kInvalidOperationMessage;
inline constexpr const char* kFloatingPointDivisionByZero = kDivisionByZeroMessage;
inline constexpr const char* kFloatingPointOverflow = kOverflowMessage;

// The window.
inline constexpr const char* kApplicationTitle = "Модальный метод синтеза";
inline constexpr const char* kFormCaption = "Модальный метод ситеза";  // sic: the window's own
inline constexpr const char* kBuildChart = "Построить график";
inline constexpr const char* kCalculateParameters = "Рассчитать параметры";
inline constexpr const char* kCopyChart = "Скопировать график в буфер";
inline constexpr const char* kCopyWindow = "Скопировать окно в буфер";
inline constexpr const char* kChartTitle = "Зависимость e(alfa)";
inline constexpr const char* kCannotOpenClipboard = "Cannot open clipboard";

// The step response of one run, opened from the chart. alfa takes as many decimals as its
// neighbours on the chart need (%.*f: the decimals, then alfa).
inline constexpr const char* kResponseTitle = "Переходный процесс при alfa=%.*f";
inline constexpr const char* kPointToolTipAlfa = "alfa=%.*f";
inline constexpr const char* kPointToolTipError = "e=%.5f";
inline constexpr const char* kPointToolTipPeak = "max|u|=%.3f";

}  // namespace modal::texts
