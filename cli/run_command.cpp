#include "run_command.h"

#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/exit_status.h"
#include "cli/json_report.h"
#include "cli/output_file.h"
#include "cli/picture_loader.h"
#include "cli/run_outputs.h"
#include "engine/core/float_faults.h"
#include "engine/settings/error_text.h"
#include "engine/settings/message_log.h"
#include "engine/settings/texts.h"
#include "engine/step_response.h"

namespace modal::cli {
namespace {

/// Why --bode has no picture of a run that ended.
constexpr const char* kNoBodePlot = "the sampled loop cannot be analysed, so it has no Bode plot";

long long Count(std::int64_t value) {
    return static_cast<long long>(value);
}

/// The line that sums the run up.
std::string Summary(const StepResponse& response) {
    const RunHistory& history = response.history;
    const ControllerParameters& p = history.parameters;
    const RunTrace& trace = history.trace;
    switch (trace.status) {
        case RunStatus::kCompleted:
            return FormatLine(texts::kRunCompleted, AsDouble(history.alfa), AsDouble(p.Ke),
                              AsDouble(p.b2), AsDouble(p.b1), AsDouble(response.e.value_or(0.0f)),
                              AsDouble(trace.umax), Count(trace.steps));
        case RunStatus::kDiverged:
        case RunStatus::kCancelled:  // nobody cancels this run
            return FormatLine(texts::kRunDiverged, AsDouble(history.alfa), AsDouble(p.Ke),
                              AsDouble(p.b2), AsDouble(p.b1), AsDouble(trace.umax),
                              Count(trace.steps), Count(trace.steps),
                              DivergedClause(response).c_str());
        case RunStatus::kClockStalled:
            return FormatLine(texts::kRunClockStalled, AsDouble(history.alfa), AsDouble(p.Ke),
                              AsDouble(p.b2), AsDouble(p.b1), AsDouble(trace.umax),
                              Count(trace.steps), AsDouble(response.t_end), Count(trace.steps));
    }
    return {};
}

/// The C interface's margin of `mark`.
ModalBodeMargin BodeMargin(const std::optional<MarginMark>& mark) {
    if (!mark) {
        return {0, 0, 0.0, 0.0};
    }
    return {1, mark->hz ? 1 : 0, mark->value, mark->hz.value_or(0.0)};
}

/// Draws the Bode plot of the loop of `response`, which was analysed, to `file` through the
/// picture module.
std::string WriteBode(const StepResponse& response, const std::filesystem::path& file) {
    std::vector<ModalFrequencyPoint> points;
    points.reserve(response.frequency_response.size());
    for (const FrequencyPoint& point : response.frequency_response) {
        points.push_back({point.hz, point.magnitude_db, point.phase_deg});
    }
    const BodeMarks marks = BodeMarksOf(response);
    const ModalBode bode{points.data(),
                         points.size(),
                         NyquistHz(*response.settings),
                         marks.stable ? 1 : 0,
                         BodeMargin(marks.gain_upper),
                         BodeMargin(marks.gain_lower),
                         BodeMargin(marks.phase)};
    return WriteBodePngThroughModule(bode, file);
}

/// The analysis beside the summary: the step figures of the whole run and its sampled loop's
/// stability. The peak of u is the summary's already.
std::string AnalysisLine(const StepResponse& response) {
    return std::string(analysis_texts::kAnalysisPrefix) + ResponseFiguresText(response.figures) +
           "; " + StabilityText(response.poles);
}

}  // namespace

int RunStepResponse(Engine& engine, StdoutLog& log, const RunRequest& request) {
    CommandOutputs outputs(request.csv, request.png, request.json);
    std::optional<OutputFile> bode;
    if (request.bode) {
        bode.emplace(*request.bode);
    }
    // An output that cannot be written is told before the run, not after it.
    std::vector<std::string> errors = outputs.Errors();
    if (bode && !bode->error().empty()) {
        errors.push_back(bode->error());
    }
    if (!errors.empty()) {
        return ReportFailures({}, errors);
    }
    // The files take the steps as the run makes them; the picture keeps what it draws of them.
    RunFileWriter files(outputs.csv ? &*outputs.csv : nullptr,
                        outputs.json ? &*outputs.json : nullptr, outputs.png.has_value());
    StepResponseOptions options;
    options.keep_history = false;
    options.observer = &files;
    StepResponse response;
    Ending ending = Ending::kCompleted;
    std::string failure;  // what goes to standard error; the exit status is then 1
    try {
        if (engine.StepResponseForTypedAlfa(request.alfa_text, response, options) ==
            Ending::kNotANumber) {
            ending = Ending::kNotANumber;
            failure = texts::kAlfaRequired;
        } else if (response.refusal) {
            // The engine logged it; it is said on standard error too, as a sweep's is.
            ending = Ending::kRefused;
            failure = *response.refusal;
        } else {
            // The rows are all out before the summary, should both share standard output.
            files.FinishCsv();
            AppendMessage(log, Summary(response));
            AppendMessage(log, AnalysisLine(response));
            AppendMessage(log, MarginsText(response.margins));
        }
    } catch (const FloatingPointError& error) {
        ending = Ending::kFault;
        failure = ErrorBoxText(error.what());
    }

    // What was recorded before a fault is written, as a sweep's points are; a run that never
    // began writes nothing but the report, which says why. Every output is attempted, and
    // each failure is told.
    const bool ran = response.alfa.has_value();
    std::vector<std::string> output_errors;
    if (outputs.csv) {
        if (ran) {
            files.FinishCsv();
            output_errors.push_back(outputs.csv->Commit());
        } else {
            outputs.csv->Abandon();
        }
    }
    if (outputs.png) {
        if (ran) {
            outputs.png->Produce([&](const std::filesystem::path& file) {
                return WriteResponsePngThroughModule(
                    files.Picture(*response.alfa, engine.settings.u0), file);
            });
            output_errors.push_back(outputs.png->Commit());
        } else {
            outputs.png->Abandon();
        }
    }
    if (bode) {
        if (!response.frequency_response.empty()) {
            bode->Produce(
                [&](const std::filesystem::path& file) { return WriteBode(response, file); });
            output_errors.push_back(bode->Commit());
        } else if (response.ended) {
            // The run's own outcome stands; only the plot is missing, and says why.
            bode->Fail(kNoBodePlot);
            output_errors.push_back(bode->Commit());
        } else {
            bode->Abandon();
        }
    }
    if (outputs.json) {
        WriteRunJson(*outputs.json, ending, failure, response, files.history(), log.lines);
        output_errors.push_back(outputs.json->Commit());
    }

    // The history covers the first steps of a long run; the figures and e cover it all.
    if (response.ended && response.history.truncated) {
        std::cerr << "The time history keeps the first " << response.history.recorded_steps
                  << " of " << response.history.trace.steps << " steps\n";
    }
    return ReportFailures(failure, output_errors);
}

}  // namespace modal::cli
