/*
 * Turns a finished step response into the text lines shown under its chart: how the run ended,
 * which settings differ from the sweep's, and the analysis figures. The functions keep no state
 * and return their results by value. ChangedSettingKeys yields the list that SettingsChangedLine
 * puts into words, so a caller runs them in that order; the others stand alone. The run's numbers
 * are written with a point, and the caller puts in its own decimal separator afterwards.
 */
#include "response_notes.h"

#include <cstdint>
#include <utility>

#include "engine/settings/message_log.h"
#include "response_texts.h"

namespace modal::ui {
namespace {

namespace text = response_texts;

// The formats print counts with %lld, which takes a long long, while std::int64_t is a plain long
// on some platforms.
long long Count(std::int64_t value) {
    return static_cast<long long>(value);
}

}  // namespace

std::string RunEndingLine(const StepResponse& response) {
    const RunHistory& history = response.history;
    const RunTrace& trace = history.trace;
    const ModelSettings& settings = *response.settings;
    std::string line;
    switch (trace.status) {
        case RunStatus::kCompleted:
            // Arguments follow the order of the conversions in each format: this text takes the
            // time first and then the steps, the two below take the step first.
            line = FormatLine(text::kRunCompleted, AsDouble(response.t_end), Count(trace.steps));
            break;
        case RunStatus::kDiverged:
        case RunStatus::kCancelled:  // nobody cancels this run
            line = FormatLine(text::kRunDiverged, Count(trace.steps), AsDouble(response.t_end),
                              DivergedClause(response).c_str());
            break;
        case RunStatus::kClockStalled:
            line = FormatLine(text::kRunClockStalled, Count(trace.steps), AsDouble(response.t_end),
                              AsDouble(settings.dt), AsDouble(settings.tfinite));
            break;
    }
    if (history.truncated) {
        // The added text brings its own leading full stop and space, so a status text that ended
        // in a full stop would show two.
        line += FormatLine(text::kRunTruncated, static_cast<long long>(history.recorded_steps));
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
    // The table holds pointers to float members only; factor and tfinite are compared after it,
    // and the order of the checks is the order of the result. With tfinite, x1 and factor changed,
    // it is x1, factor, tfinite.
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
    return std::string(analysis_texts::kAnalysisPrefix) + ResponseFiguresText(figures) + ", " +
           UmaxText(figures);
}

std::string StabilityLine(const std::optional<LoopPoles>& poles) {
    return std::string(analysis_texts::kAnalysisPrefix) + StabilityText(poles);
}

std::string MarginsLine(const std::optional<LoopMargins>& margins) {
    return MarginsText(margins);
}

}  // namespace modal::ui
