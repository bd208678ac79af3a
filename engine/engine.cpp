#include "engine/engine.h"

#include <optional>
#include <utility>

#include "engine/core/float_faults.h"
#include "engine/core/synthesis.h"
#include "engine/settings/number_text.h"
#include "engine/settings/texts.h"
#include "engine/sweep/simulate_run.h"
#include "engine/sweep/sweep.h"
#include "engine/sweep_analysis.h"

namespace modal {

Engine::Engine(MessageLog& log, std::filesystem::path settings_path, std::string decimal_separator)
    : log_(log),
      settings_path_(std::move(settings_path)),
      decimal_separator_(std::move(decimal_separator)) {}

void Engine::LoadSettings() {
    settings_loaded_ = false;
    LoadSettingsInto(settings, settings_path_, decimal_separator_, log_, settings_warning_,
                     overrides_);
    settings_loaded_ = true;
}

void Engine::ComputeParameters(float alfa_value) {
    ComputeParametersInto(settings, alfa_value, parameters);
}

bool Engine::SimulateRun(float alfa_value, RunResult& result) {
    return SimulateRunInto(settings, alfa_value, parameters, result, log_);
}

const SweepReport& Engine::RunSweep(SweepView& view, SweepAnalysis analysis) {
    if (sweep_.drew) {
        earlier_drawn_settings_ = sweep_.settings;
    }
    sweep_ = SweepReport{};
    std::optional<SweepAnalyser> analyser;
    // Whatever ends the sweep, the report says what the analysis found up to there.
    const auto summarise = [&] {
        if (analysis != SweepAnalysis::kNone) {
            sweep_.stability = analyser ? analyser->Summary() : SweepStabilitySummary{};
        }
    };
    try {
        LoadSettings();
        sweep_.settings = settings;
        if (analysis != SweepAnalysis::kNone) {
            analyser.emplace(settings, analysis);
        }
        AlfaSweep(settings, alfa, parameters, log_)
            .Run(view, schedule_, analyser ? &*analyser : nullptr, sweep_);
    } catch (const FloatingPointError& error) {
        sweep_.ending = Ending::kFault;
        sweep_.fault = error.what();
        summarise();
        throw;
    }
    summarise();
    return sweep_;
}

std::optional<PointStability> Engine::DrawnPointStability(float alfa_value) const {
    const std::optional<ModelSettings>& drawn = DrawnSettings();
    if (!drawn) {
        return std::nullopt;
    }
    return LoopStabilityAt(*drawn, alfa_value);
}

std::optional<std::string> Engine::StepResponseRefusal() const {
    return RunRefusal(settings);
}

void Engine::RecordStepResponse(float alfa_value, RunHistory& history, std::size_t max_steps) {
    alfa = alfa_value;
    ClearFloatFaults();
    RecordRunInto(settings, alfa_value, history, max_steps);
    parameters = history.parameters;
}

Ending Engine::CalculateForTypedAlfa(std::string_view text) {
    // The data are echoed even when the text turns out not to be a number.
    LoadSettings();
    const std::optional<Wide> value = ParseReal(text, decimal_separator_);
    if (!value) {
        return Ending::kNotANumber;
    }
    alfa = StoreFloat(*value);  // a number beyond single precision overflows here
    ComputeParameters(alfa);
    PrintMessage(log_, texts::kGivenParameters, AsDouble(alfa), AsDouble(parameters.Ke),
                 AsDouble(parameters.b2), AsDouble(parameters.b1));
    return Ending::kCompleted;
}

}  // namespace modal
