#include "engine/engine.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "engine/analysis/margins.h"
#include "engine/analysis/requirements.h"
#include "engine/analysis/sampled_loop.h"
#include "engine/analysis/step_figures.h"
#include "engine/core/error_index.h"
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
    LoadSettingsInto(settings, requirements, settings_path_, decimal_separator_, log_,
                     settings_warning_, overrides_);
    settings_loaded_ = true;
}

void Engine::ComputeParameters(float alfa_value) {
    ComputeParametersInto(settings, alfa_value, parameters);
}

bool Engine::SimulateRun(float alfa_value, RunResult& result) {
    return SimulateRunInto(settings, alfa_value, parameters, result, log_);
}

namespace {

/// What the engine follows of a sweep's drawn runs: the analysis the front end asked for, and
/// the judging of each point's margins against the settings' design requirements.
class SweepFollower final : public SweepRunHook {
public:
    /// Either may be null; both outlive the follower. `margins` works out the points' margins
    /// when the judge needs them.
    SweepFollower(const ModelSettings& settings, std::shared_ptr<const MarginsAnalysis> margins,
                  SweepAnalyser* analyser, RequirementsJudge* judge)
        : settings_(settings), margins_(std::move(margins)), analyser_(analyser), judge_(judge) {}

    RunAnalysis AheadOfTheSweep() const override {
        if (judge_ != nullptr && margins_) {
            // Every point's margins are needed: the workers work them out beside the runs.
            return [margins = margins_](const ControllerParameters& run_parameters) {
                return margins->Of(run_parameters);
            };
        }
        return analyser_ != nullptr ? analyser_->AheadOfTheSweep() : RunAnalysis{};
    }

    void TakeRun(const ControllerParameters& run_parameters, const RunResult& result,
                 bool margins_known, SweepPoint& point) override {
        if (analyser_ != nullptr) {
            analyser_->TakeRun(run_parameters, result, margins_known, point);
        }
        if (judge_ != nullptr) {
            // A run the sweep made again itself has no margins from the workers.
            if (!margins_known && !point.margins && margins_) {
                point.margins = margins_->Of(run_parameters);
            }
            point.meets_requirements =
                judge_->Add(point.alfa, result, settings_.u0, run_parameters, point.margins);
        }
    }

private:
    const ModelSettings& settings_;
    std::shared_ptr<const MarginsAnalysis> margins_;
    SweepAnalyser* analyser_;
    RequirementsJudge* judge_;
};

/// The line that follows a sweep's report when the settings give design requirements: the
/// design chosen under them, or that none qualifies.
void LogRequirementsChoice(MessageLog& log, const RequirementsSummary& summary) {
    if (!summary.choice) {
        PrintMessage(log, texts::kRequirementsUnmet);
        return;
    }
    const RequirementsChoice& choice = *summary.choice;
    PrintMessage(log, texts::kRequirementsChoice, AsDouble(choice.alfa), AsDouble(choice.e),
                 AsDouble(choice.parameters.Ke), AsDouble(choice.parameters.b2),
                 AsDouble(choice.parameters.b1));
}

}  // namespace

const SweepReport& Engine::RunSweep(SweepView& view, SweepAnalysis analysis) {
    if (sweep_.drew) {
        earlier_drawn_settings_ = sweep_.settings;
    }
    sweep_ = SweepReport{};
    std::optional<SweepAnalyser> analyser;
    std::optional<RequirementsJudge> judge;
    // Whatever ends the sweep, the report says what the analysis found up to there.
    const auto summarise = [&] {
        if (analysis != SweepAnalysis::kNone) {
            sweep_.stability = analyser ? analyser->Summary() : SweepStabilitySummary{};
        }
        if (judge) {
            sweep_.requirements = judge->Summary();
        }
    };
    try {
        LoadSettings();
        sweep_.settings = settings;
        // Without requirements, or a front end asking for them, a sweep works out no margins
        // at all. What every point's margins share, the analysis works out once.
        std::shared_ptr<const MarginsAnalysis> margins;
        if (WithMargins(analysis) || requirements.Any()) {
            margins = std::make_shared<const MarginsAnalysis>(settings);
        }
        if (analysis != SweepAnalysis::kNone) {
            analyser.emplace(settings, analysis, margins);
        }
        if (requirements.Any()) {
            judge.emplace(requirements);
        }
        SweepFollower follower(settings, margins, analyser ? &*analyser : nullptr,
                               judge ? &*judge : nullptr);
        AlfaSweep(settings, alfa, parameters, log_)
            .Run(view, schedule_, analyser || judge ? &follower : nullptr, sweep_);
        const bool run_failed =
            sweep_.stop == SweepStop::kDiverged || sweep_.stop == SweepStop::kClockStalled;
        if (analyser && run_failed) {
            analyser->TakeFailedRun(sweep_.stop_alfa, sweep_);
        } else if (run_failed) {
            // Whether the run failed because its loop is unstable is part of how the sweep
            // ended, which every front end says: one loop's eigenvalues, whatever was asked.
            if (const std::optional<PointStability> failed =
                    LoopStabilityAt(settings, sweep_.stop_alfa)) {
                sweep_.stop_radius = failed->spectral_radius;
            }
        }
    } catch (const FloatingPointError& error) {
        sweep_.ending = Ending::kFault;
        sweep_.fault = error.what();
        summarise();
        throw;
    }
    summarise();
    if (judge && sweep_.ChoseOptimum()) {
        LogRequirementsChoice(log_, *sweep_.requirements);
    }
    return sweep_;
}

std::optional<PointStability> Engine::DrawnPointStability(float alfa_value) const {
    const std::optional<ModelSettings>& drawn = DrawnSettings();
    if (!drawn) {
        return std::nullopt;
    }
    return LoopStabilityAt(*drawn, alfa_value);
}

std::optional<LoopMargins> Engine::PointMargins(const ModelSettings& settings, float alfa_value) {
    return LoopMarginsAt(MarginsAnalysis(settings), alfa_value);
}

std::optional<LoopMargins> Engine::PointMargins(const MarginsAnalysis& analysis, float alfa_value) {
    return LoopMarginsAt(analysis, alfa_value);
}

namespace {

/// Watches the step response's run: its figures over every step, its last time, and hands the
/// recorded steps to the front end's own observer.
class ResponseObserver : public RunRecordingObserver {
public:
    explicit ResponseObserver(RunRecordingObserver* next) : next_(next) {}

    void OnStep(const StepSample& sample) override {
        figures.Add(sample);
        t_end = sample.t;
    }

    void OnRecordedStep(const StepSample& sample, std::int64_t step, bool updated) override {
        if (next_ != nullptr) {
            next_->OnRecordedStep(sample, step, updated);
        }
    }

    StepFiguresAccumulator figures;
    float t_end = 0.0f;

private:
    RunRecordingObserver* next_;
};

}  // namespace

std::optional<float> Engine::ReadTypedAlfa(std::string_view text) const {
    const std::optional<Wide> value = ParseReal(text, decimal_separator_);
    if (!value) {
        return std::nullopt;
    }
    return StoreFloat(*value);  // a number beyond single precision overflows here
}

Ending Engine::StepResponseForTypedAlfa(std::string_view text, StepResponse& response,
                                        const StepResponseOptions& options) {
    response = StepResponse{};
    // The data are echoed even when the text turns out not to be a number.
    LoadSettings();
    response.settings = settings;
    const std::optional<float> value = ReadTypedAlfa(text);
    if (!value) {
        return Ending::kNotANumber;
    }
    MakeStepResponse(*value, response, options);
    return Ending::kCompleted;
}

void Engine::StepResponseFor(float alfa_value, StepResponse& response,
                             const StepResponseOptions& options) {
    response = StepResponse{};
    LoadSettings();
    response.settings = settings;
    MakeStepResponse(alfa_value, response, options);
}

void Engine::MakeStepResponse(float alfa_value, StepResponse& response,
                              const StepResponseOptions& options) {
    if (std::optional<std::string> refusal = RunRefusal(settings)) {
        AppendMessage(log_, *refusal);
        response.refusal = std::move(refusal);
        return;
    }
    alfa = alfa_value;
    response.alfa = alfa_value;
    ResponseObserver observer(options.observer);
    RecordingOptions recording;
    recording.keep_samples = options.keep_history;
    recording.observer = &observer;
    ClearFloatFaults();
    // A fault in the synthesis throws here; one in the run is left in the flags, so that what
    // was recorded before it is kept.
    RecordRunInto(settings, alfa_value, response.history, recording);
    parameters = response.history.parameters;
    response.began = true;
    // As the sweep's own run: a fault anywhere in the run outranks how it ended.
    CheckFloatFaults();
    const RunTrace& trace = response.history.trace;
    if (trace.status == RunStatus::kCompleted) {
        response.e = ErrorIndex(settings, trace.s);
    }
    response.t_end = observer.t_end;
    response.figures = observer.figures.Figures(trace);
    response.poles = AnalyseSampledLoop(settings, parameters);
    JudgeBySampledLoop(response.figures, response.poles);
    response.margins = MarginsOf(settings, parameters);
    response.frequency_response = FrequencyResponseOf(settings, parameters);
    response.ended = true;
}

Ending Engine::CalculateForTypedAlfa(std::string_view text) {
    // The data are echoed even when the text turns out not to be a number.
    LoadSettings();
    const std::optional<float> value = ReadTypedAlfa(text);
    if (!value) {
        return Ending::kNotANumber;
    }
    alfa = *value;
    ComputeParameters(alfa);
    PrintMessage(log_, texts::kGivenParameters, AsDouble(alfa), AsDouble(parameters.Ke),
                 AsDouble(parameters.b2), AsDouble(parameters.b1));
    return Ending::kCompleted;
}

}  // namespace modal
