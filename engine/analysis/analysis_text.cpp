#include "engine/analysis/analysis_text.h"

#include "engine/settings/message_log.h"

namespace modal {
namespace {

namespace text = analysis_texts;

/// "name —" for a figure the run does not define.
std::string Missing(const char* name) {
    return std::string(name) + " " + text::kUnavailable;
}

/// `value` as `format` writes it (a literal, so that the arguments are checked), or "name —".
template <class Format>
std::string Figure(const std::optional<double>& value, Format format, const char* name) {
    return value ? format(*value) : Missing(name);
}

}  // namespace

std::string ResponseFiguresText(const StepFigures& figures) {
    const std::string overshoot = Figure(
        figures.overshoot_percent, [](double v) { return FormatLine(text::kOvershoot, v); },
        text::kOvershootName);
    const std::string rise = Figure(
        figures.rise_time, [](double v) { return FormatLine(text::kRiseTime, v); },
        text::kRiseTimeName);
    const std::string settling = Figure(
        figures.settling_time, [](double v) { return FormatLine(text::kSettlingTime, v); },
        text::kSettlingTimeName);
    const std::string error = Figure(
        figures.steady_state_error, [](double v) { return FormatLine(text::kSteadyStateError, v); },
        text::kSteadyStateErrorName);
    return overshoot + ", " + rise + ", " + settling + ", " + error;
}

std::string UmaxText(const StepFigures& figures) {
    if (figures.umax && figures.umax_time) {
        return FormatLine(text::kUmaxAt, *figures.umax, *figures.umax_time);
    }
    if (figures.umax) {
        return FormatLine(text::kUmax, *figures.umax);
    }
    return Missing(text::kUmaxName);
}

std::string RadiusText(double radius) {
    return radius < text::kLargeRadius ? FormatLine(text::kRadius, radius)
                                       : FormatLine(text::kLargeRadiusFormat, radius);
}

std::string StabilityText(const std::optional<LoopPoles>& poles) {
    if (!poles) {
        return text::kStabilityUnknown;
    }
    const std::string radius = RadiusText(poles->spectral_radius);
    if (!poles->Decided()) {
        return FormatLine(text::kStabilityUndecided, radius.c_str());
    }
    return poles->Stable() ? FormatLine(text::kStable, radius.c_str())
                           : FormatLine(text::kUnstable, radius.c_str());
}

std::string MarginsText(const std::optional<LoopMargins>& margins) {
    if (!margins) {
        return text::kMarginsUnknown;
    }
    if (!margins->stable) {
        return text::kMarginsUnstable;
    }
    const auto gain = [](const std::optional<double>& db) {
        return db ? FormatLine(text::kGainMargin, *db) : std::string(text::kUnavailable);
    };
    const std::string phase =
        margins->phase_deg && margins->crossover_hz
            ? FormatLine(text::kPhaseMargin, *margins->phase_deg, *margins->crossover_hz)
            : Missing(text::kPhaseMarginName);
    const std::string delay = Figure(
        margins->delay_s, [](double v) { return FormatLine(text::kDelayMargin, v); },
        text::kDelayMarginName);
    return text::kMarginsPrefix +
           FormatLine(text::kGainMargins, gain(margins->gain_upper_db).c_str(),
                      gain(margins->gain_lower_db).c_str()) +
           ", " + phase + ", " + delay + ", " +
           FormatLine(text::kPlantError, margins->plant_error_percent);
}

}  // namespace modal
