#include "engine/engine.h"

#include <optional>
#include <utility>

#include "engine/core/float_faults.h"
#include "engine/core/synthesis.h"
#include "engine/settings/number_text.h"
#include "engine/settings/texts.h"
#include "engine/sweep/simulate_run.h"
#include "engine/sweep/sweep.h"

namespace modal {

Engine::Engine(MessageLog& log, std::filesystem::path settings_path, std::string decimal_separator)
    : log_(log),
      settings_path_(std::move(settings_path)),
      decimal_separator_(std::move(decimal_separator)) {}

void Engine::LoadSettings() {
    LoadSettingsInto(settings, settings_path_, decimal_separator_, log_, settings_warning_,
                     overrides_);
}

void Engine::ComputeParameters(float alfa_value) {
    ComputeParametersInto(settings, alfa_value, parameters);
}

bool Engine::SimulateRun(float alfa_value, RunResult& result) {
    return SimulateRunInto(settings, alfa_value, parameters, result, log_);
}

SweepReport Engine::RunSweep(SweepView& view) {
    LoadSettings();
    return AlfaSweep(settings, alfa, parameters, log_).Run(view, schedule_);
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

TypedAlfaOutcome Engine::CalculateForTypedAlfa(std::string_view text) {
    // The data are echoed even when the text turns out not to be a number.
    LoadSettings();
    const std::optional<Wide> value = ParseReal(text, decimal_separator_);
    if (!value) {
        return TypedAlfaOutcome::kNotANumber;
    }
    alfa = StoreFloat(*value);  // a number beyond single precision overflows here
    ComputeParameters(alfa);
    PrintMessage(log_, texts::kGivenParameters, AsDouble(alfa), AsDouble(parameters.Ke),
                 AsDouble(parameters.b2), AsDouble(parameters.b1));
    return TypedAlfaOutcome::kCalculated;
}

}  // namespace modal
