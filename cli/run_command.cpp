#include "run_command.h"

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/csv_output.h"
#include "cli/exit_status.h"
#include "cli/json_report.h"
#include "cli/output_file.h"
#include "cli/picture_loader.h"
#include "engine/error_text.h"
#include "engine/float_faults.h"
#include "engine/number_text.h"
#include "engine/step_response.h"
#include "engine/texts.h"

namespace modal::cli {
namespace {

double D(float value) {
    return static_cast<double>(value);
}

long long Count(std::int64_t value) {
    return static_cast<long long>(value);
}

/// The line that sums the run up.
std::string Summary(const RunHistory& history, const float* e) {
    const ControllerParameters& p = history.parameters;
    const RunTrace& trace = history.trace;
    switch (trace.status) {
        case RunStatus::kCompleted:
            return FormatLine(texts::kRunCompleted, D(history.alfa), D(p.Ke), D(p.b2), D(p.b1),
                              D(e != nullptr ? *e : 0.0f), D(trace.umax), Count(trace.steps));
        case RunStatus::kDiverged:
        case RunStatus::kCancelled:  // nobody cancels this run
            return FormatLine(texts::kRunDiverged, D(history.alfa), D(p.Ke), D(p.b2), D(p.b1),
                              D(trace.umax), Count(trace.steps), Count(trace.steps));
        case RunStatus::kClockStalled:
            return FormatLine(texts::kRunClockStalled, D(history.alfa), D(p.Ke), D(p.b2), D(p.b1),
                              D(trace.umax), Count(trace.steps), D(trace.t), Count(trace.steps));
    }
    return {};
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
    std::string failure;  // what goes to standard error; the exit status is then 1
    try {
        engine.LoadSettings();
        json.SetSettings(engine.settings);
        // Read as the typed degree of stability is: after the echo, by the locale.
        const std::optional<Wide> value = ParseReal(request.alfa_text, request.decimal_separator);
        if (!value) {
            ending = Ending::kNotANumber;
            failure = texts::kAlfaRequired;
        } else if (engine.settings.dt < 0.0f) {
            // The clock would run backwards until it stalled, some 2^24 steps later.
            ending = Ending::kRefused;
            failure = FormatLine(texts::kStepNotPositive, D(engine.settings.dt));
            AppendMessage(log, failure);
        } else {
            engine.alfa = StoreFloat(*value);  // a number beyond single precision overflows
            json.SetAlfa(engine.alfa);
            // Only a file wants the steps; the summary line needs none of them.
            const bool keep_steps = request.csv || request.png || request.json;
            ran = true;
            RecordRunInto(engine.settings, engine.alfa, history,
                          keep_steps ? kMaxRecordedSteps : 0);
            engine.parameters = history.parameters;
            recorded = true;
            json.SetParameters(history.parameters);
            // As the sweep's own run: a fault anywhere in the run outranks how it ended.
            CheckFloatFaults();
            if (history.trace.status == RunStatus::kCompleted) {
                e = StoreFloat(Lift(history.trace.s) * Lift(engine.settings.x1));
                has_e = true;
            }
            json.SetRun(history, has_e ? &e : nullptr);
            AppendMessage(log, Summary(history, has_e ? &e : nullptr));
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
        outputs.json->Write(json.Text());
        output_errors.push_back(outputs.json->Commit());
    }

    if (history.truncated && ending != Ending::kFault && !history.samples.empty()) {
        std::cerr << "The time history keeps the first " << history.samples.size() << " of "
                  << history.trace.steps << " steps\n";
    }
    // A refusal is the log's last line, and is said on standard error too, as a sweep's is.
    return ReportFailures(failure, output_errors);
}

}  // namespace modal::cli
