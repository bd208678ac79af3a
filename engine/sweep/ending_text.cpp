/*
 * Turns a finished sweep's report into one sentence for the user. The ending is looked at first:
 * some endings give an empty string, a fault gets its own text, and the rest are told apart by why
 * the walk over alfa stopped. The format strings are printf style, so their order and types must
 * match the arguments passed below.
 */
#include "engine/sweep/ending_text.h"

#include "engine/core/closed_loop.h"
#include "engine/settings/message_log.h"
#include "engine/sweep/rules.h"

namespace modal {
namespace {

constexpr const char* kReachedAlfa2Text = "развертка пройдена до alfa2=%.3f: расчетов %lld";
constexpr const char* kNothingToSweepText = "alfa1=%.3f не меньше alfa2=%.3f: расчетов нет";
constexpr const char* kDivergedText =
    "расчет при alfa=%.3f разошелся (интеграл ошибки больше %g): развертка окончена";
constexpr const char* kClockStalledText =
    "расчет при alfa=%.3f не закончился (время перестало расти): развертка окончена";
constexpr const char* kPeakLimitText = "при alfa=%.3f max|u|=%.3f больше %g: развертка окончена";
constexpr const char* kAlfaStepLostText = "alfa перестала расти при alfa=%.5f: развертка окончена";
// These two are tails appended to a failed run's sentence, hence the leading semicolon.
constexpr const char* kUnstableText = "; ρ(%.3f)=%.4f: контур неустойчив";
constexpr const char* kStableText = "; ρ(%.3f)=%.4f: контур устойчив";
constexpr const char* kFaultText = "развертка прервана при alfa=%.3f: %s";
constexpr const char* kFaultBeforeSweepText = "расчет прерван: %s";

std::string StopText(const SweepReport& report) {
    const double alfa = AsDouble(report.stop_alfa);
    switch (report.stop) {
        case SweepStop::kReachedAlfa2:
            // No run happens when alfa1 is already at or above alfa2: with alfa1=5 and alfa2=3 the
            // sweep's loop is never entered.
            if (report.runs == 0 && report.settings) {
                return FormatLine(kNothingToSweepText, AsDouble(report.settings->alfa1),
                                  AsDouble(report.settings->alfa2));
            }
            return FormatLine(kReachedAlfa2Text,
                              report.settings ? AsDouble(report.settings->alfa2) : alfa,
                              static_cast<long long>(report.runs));
        case SweepStop::kDiverged:
        case SweepStop::kClockStalled: {
            std::string text = report.stop == SweepStop::kDiverged
                                   ? FormatLine(kDivergedText, alfa, AsDouble(kErrorIntegralLimit))
                                   : FormatLine(kClockStalledText, alfa);
            // The radius is optional, and without it the sentence stands alone. Stability needs a
            // radius strictly below 1: 0.98 reads as stable, exactly 1.0 as unstable.
            if (report.stop_radius) {
                text += FormatLine(*report.stop_radius < 1.0 ? kStableText : kUnstableText, alfa,
                                   *report.stop_radius);
            }
            return text;
        }
        case SweepStop::kPeakAboveLimit:
            return FormatLine(kPeakLimitText, alfa, AsDouble(report.stop_umax),
                              AsDouble(kPeakLimit));
        case SweepStop::kAlfaStepLost:
            return FormatLine(kAlfaStepLostText, alfa);
    }
    // A stop value that matches no case gives an empty text.
    return {};
}

}  // namespace

std::string SweepEndingText(const SweepReport& report) {
    switch (report.ending) {
        case Ending::kRefused:
        case Ending::kNotANumber:
            return {};
        case Ending::kFault:
            // A fault before the chart was first cleared belongs to no run, so that text names no
            // alfa.
            return report.drew
                       ? FormatLine(kFaultText, AsDouble(report.stop_alfa), report.fault.c_str())
                       : FormatLine(kFaultBeforeSweepText, report.fault.c_str());
        // The ending alone can't tell these apart: once a run has completed, a later divergence or
        // an excessive peak stops the sweep without changing its ending.
        case Ending::kCompleted:
        case Ending::kNoRunCompleted:
        case Ending::kAlfaStepLost:
            return StopText(report);
    }
    return {};
}

}  // namespace modal
