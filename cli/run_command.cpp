#include "run_command.h"

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/csv_output.h"
#include "cli/exit_status.h"
#include "cli/json_report.h"
#include "cli/output_file.h"
#include "cli/picture_loader.h"
#include "cli/usage.h"
#include "engine/analysis/analysis_text.h"
#include "engine/analysis/sampled_loop.h"
#include "engine/analysis/step_figures.h"
#include "engine/core/error_index.h"
#include "engine/core/float_faults.h"
#include "engine/core/run_history.h"
#include "engine/settings/error_text.h"
#include "engine/settings/message_log.h"
#include "engine/settings/number_text.h"
#include "engine/settings/texts.h"

namespace modal::cli {
namespace {

long long Count(std::int64_t value) {
    return static_cast<long long>(value);
}

/// The line that sums the run up.
std::string Summary(const RunHistory& history, const float* e) {
    const ControllerParameters& p = history.parameters;
    const RunTrace& trace = history.trace;
    switch (trace.status) {
        case RunStatus::kCompleted:
            return FormatLine(texts::kRunCompleted, AsDouble(history.alfa), AsDouble(p.Ke),
                              AsDouble(p.b2), AsDouble(p.b1), AsDouble(e != nullptr ? *e : 0.0f),
                              AsDouble(trace.umax), Count(trace.steps));
        case RunStatus::kDiverged:
        case RunStatus::kCancelled:  // nobody cancels this run
            return FormatLine(texts::kRunDiverged, AsDouble(history.alfa), AsDouble(p.Ke),
                              AsDouble(p.b2), AsDouble(p.b1), AsDouble(trace.umax),
                              Count(trace.steps), Count(trace.steps));
        case RunStatus::kClockStalled:
            return FormatLine(texts::kRunClockStalled, AsDouble(history.alfa), AsDouble(p.Ke),
                              AsDouble(p.b2), AsDouble(p.b1), AsDouble(trace.umax),
                              Count(trace.steps), AsDouble(trace.t), Count(trace.steps));
    }
    return {};
}

/// The analysis beside the summary: the step figures the run defines and its sampled loop's
/// stability. The peak of u is the summary's already.
std::string AnalysisLine(const StepFigures& figures, const std::optional<LoopPoles>& poles) {
    return std::string(analysis_texts::kAnalysisPrefix) + ResponseFiguresText(figures) + "; " +
           StabilityText(poles);
}

}  // namespace

int RunStepResponse(Engine& engine, StdoutLog& log, const RunRequest& request) {
    CommandOutputs outputs(request.csv, request.png, request.json);
    // An output that cannot be written is told before the run, not after it.
    if (const std::vector<std::string> errors = outputs.Errors(); !errors.empty()) {
        return ReportFailures({}, errors);
    }
    JsonReport json("run");
    RunHistory history;
    bool recorded = false;
    bool ran = false;  // the run began: what it got to is written
    float e = 0.0f;
    bool has_e = false;
    Ending ending = Ending::kCompleted;
    std::string failure;                 // what goes to standard error; the exit status is then 1
    std::optional<StepFigures> figures;  // the analysis, once the run has its summary
    std::optional<LoopPoles> poles;
    try {
        engine.LoadSettings();
        json.SetSettings(engine.settings);
        // Read as the typed degree of stability is: after the echo, by the locale.
        const std::optional<Wide> value = ParseReal(request.alfa_text, request.decimal_separator);
        if (!value) {
            ending = Ending::kNotANumber;
            failure = texts::kAlfaRequired;
        } else if (std::optional<std::string> refusal = engine.StepResponseRefusal()) {
            ending = Ending::kRefused;
            failure = std::move(*refusal);
            AppendMessage(log, failure);
        } else {
            engine.alfa = StoreFloat(*value);  // a number beyond single precision overflows
            json.SetAlfa(engine.alfa);
            ran = true;
            // Kept even when no file wants them: the figures need x over the whole run.
            engine.RecordStepResponse(engine.alfa, history);
            recorded = true;
            json.SetParameters(history.parameters);
            // As the sweep's own run: a fault anywhere in the run outranks how it ended.
            CheckFloatFaults();
            if (history.trace.status == RunStatus::kCompleted) {
                e = ErrorIndex(engine.settings, history.trace.s);
                has_e = true;
            }
            json.SetRun(history, has_e ? &e : nullptr);
            AppendMessage(log, Summary(history, has_e ? &e : nullptr));
            figures = ComputeStepFigures(history);
            poles = AnalyseSampledLoop(engine.settings, history.parameters);
            AppendMessage(log, AnalysisLine(*figures, poles));
        }
    } catch (const FloatingPointError& error) {
        ending = Ending::kFault;
        failure = ErrorBoxText(error.what());
    }

    // What was recorded before a fault is written, as a sweep's points are; a run that never
    // began writes nothing but the report, which says why. Every output is attempted, and
    // each failure is told.
    std::vector<std::string> output_errors;
    if (outputs.csv) {
        if (ran) {
            outputs.csv->Write(HistoryCsvText(history));
            output_errors.push_back(outputs.csv->Commit());
        } else {
            outputs.csv->Abandon();
        }
    }
    if (outputs.png) {
        if (ran) {
            outputs.png->Produce([&](const std::filesystem::path& file) {
                return WriteResponsePngThroughModule(history, engine.settings, file);
            });
            output_errors.push_back(outputs.png->Commit());
        } else {
            outputs.png->Abandon();
        }
    }
    if (outputs.json) {
        json.SetEnding(ending, failure);
        if (recorded) {
            json.SetHistory(history);
        }
        json.SetLog(log.lines);
        json.SetAnalysis("metrics", MetricsJson(figures.value_or(StepFigures{})));
        json.SetAnalysis("stability", StabilityJson(poles));
        outputs.json->Write(json.Text());
        output_errors.push_back(outputs.json->Commit());
    }

    const bool files_keep_steps = request.csv || request.png || request.json;
    if (files_keep_steps && history.truncated && ending != Ending::kFault &&
        !history.samples.empty()) {
        std::cerr << "The time history keeps the first " << history.samples.size() << " of "
                  << history.trace.steps << " steps\n";
    }
    // A refusal is the log's last line, and is said on standard error too, as a sweep's is.
    return ReportFailures(failure, output_errors);
}

}  // namespace modal::cli
