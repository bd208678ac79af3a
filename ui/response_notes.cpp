#include "response_notes.h"

#include <cstdint>
#include <utility>

#include "engine/core/closed_loop.h"
#include "engine/settings/message_log.h"
#include "response_texts.h"

namespace modal::ui {
namespace {

namespace text = response_texts;

double D(float value) {
    return static_cast<double>(value);
}

long long Count(std::int64_t value) {
    return static_cast<long long>(value);
}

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

std::string RunEndingLine(const RunHistory& history, const ModelSettings& settings) {
    const RunTrace& trace = history.trace;
    std::string line;
    switch (trace.status) {
        case RunStatus::kCompleted:
            line = FormatLine(text::kRunCompleted, D(trace.t), Count(trace.steps));
            break;
        case RunStatus::kDiverged:
        case RunStatus::kCancelled: {  // nobody cancels this run
            // The run ends inside its last step; the chart's curve ends with that step.
            const bool whole = !history.truncated && !history.samples.empty();
            const float t = whole ? history.samples.back().t : trace.t;
            line = FormatLine(text::kRunDiverged, Count(trace.steps), D(t));
            break;
        }
        case RunStatus::kClockStalled:
            line = FormatLine(text::kRunClockStalled, Count(trace.steps), D(trace.t),
                              D(settings.dt), D(settings.tfinite));
            break;
    }
    if (history.truncated) {
        line += FormatLine(text::kRunTruncated, static_cast<long long>(history.samples.size()));
    }
    return line;
}

std::vector<std::string> ChangedSettingKeys(const ModelSettings& swept, const ModelSettings& now) {
    const std::pair<const char*, float ModelSettings::*> keys[] = {
        {"x1", &ModelSettings::x1},
        {"f0", &ModelSettings::f0},
        {"Ku", &ModelSettings::Ku},
        {"Kf", &ModelSettings::Kf},
        {"part", &ModelSettings::part},
        {"u0", &ModelSettings::u0},
        {"a2", &ModelSettings::a2},
        {"a1", &ModelSettings::a1},
        {"alfa1", &ModelSettings::alfa1},
        {"alfa2", &ModelSettings::alfa2},
        {"alfastep", &ModelSettings::alfastep},
    };
    std::vector<std::string> changed;
    for (const auto& [name, member] : keys) {
        if (!SameBits(swept.*member, now.*member)) {
            changed.emplace_back(name);
        }
    }
    if (swept.factor != now.factor) {
        changed.emplace_back("factor");
    }
    if (!SameBits(swept.tfinite, now.tfinite)) {
        changed.emplace_back("tfinite");
    }
    return changed;
}

std::string SettingsChangedLine(const std::vector<std::string>& keys) {
    if (keys.empty()) {
        return {};
    }
    std::string names;
    for (const std::string& key : keys) {
        names += (names.empty() ? "" : ", ") + key;
    }
    return FormatLine(text::kSettingsChanged, names.c_str());
}

std::string FiguresLine(const StepFigures& figures) {
    std::string umax = Missing(text::kUmaxName);
    if (figures.umax && figures.umax_time) {
        umax = FormatLine(text::kUmaxAt, *figures.umax, *figures.umax_time);
    } else if (figures.umax) {
        umax = FormatLine(text::kUmax, *figures.umax);
    }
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
    return std::string(text::kAnalysisPrefix) + overshoot + ", " + rise + ", " + settling + ", " +
           error + ", " + umax;
}

std::string StabilityLine(const std::optional<LoopPoles>& poles) {
    if (!poles) {
        return std::string(text::kAnalysisPrefix) + text::kStabilityUnknown;
    }
    const double radius = poles->spectral_radius;
    return std::string(text::kAnalysisPrefix) + (poles->Stable()
                                                     ? FormatLine(text::kStable, radius)
                                                     : FormatLine(text::kUnstable, radius));
}

}  // namespace modal::ui
