#include "run_command.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/atomic_file.h"
#include "cli/json_report.h"
#include "cli/picture_loader.h"
#include "cli/usage.h"
#include "engine/core/float_faults.h"
#include "engine/core/run_history.h"
#include "engine/settings/c_locale.h"
#include "engine/settings/error_text.h"
#include "engine/settings/number_text.h"
#include "engine/settings/texts.h"

namespace modal::cli {
namespace {

double D(float value) {
    return static_cast<double>(value);
}

long long Count(std::int64_t value) {
    return static_cast<long long>(value);
}

/// One row per integration step that the history kept.
std::string WriteHistoryCsv(const RunHistory& history, const std::filesystem::path& file) {
    // The locale's decimal separator may be the comma that separates the columns.
    const CLocaleScope c_locale;
    std::string text = "t,x,x_d,x_dd,u,s\n";
    std::array<char, 160> row{};
    for (const StepSample& sample : history.samples) {
        const int length =
            std::snprintf(row.data(), row.size(), "%.9g,%.9g,%.9g,%.9g,%.9g,%.9g\n", D(sample.t),
                          D(sample.x), D(sample.x_d), D(sample.x_dd), D(sample.u), D(sample.s));
        text.append(row.data(), static_cast<std::size_t>(length));
    }
    return WriteBytesAtomically(file, text);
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
    JsonReport json("run");
    RunHistory history;
    bool recorded = false;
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

    // What was recorded before a fault is written, as a sweep's points are. Every output is
    // attempted, and each failure is told.
    std::vector<std::string> output_errors;
    if (request.csv) {
        output_errors.push_back(WriteHistoryCsv(history, *request.csv));
    }
    if (request.png) {
        output_errors.push_back(
            WriteAtomically(*request.png, [&](const std::filesystem::path& temporary) {
                return WriteResponsePngThroughModule(history, engine.settings, temporary);
            }));
    }
    if (request.json) {
        json.SetEnding(ending, failure);
        if (recorded) {
            json.SetHistory(history);
        }
        json.SetLog(log.lines);
        output_errors.push_back(json.Write(*request.json));
    }

    if (history.truncated && ending != Ending::kFault && !history.samples.empty()) {
        std::cerr << "The time history keeps the first " << history.samples.size() << " of "
                  << history.trace.steps << " steps\n";
    }
    int status = 0;
    if (!failure.empty()) {
        // The refusal went to the log, as the sweep's does.
        if (ending != Ending::kRefused) {
            std::cerr << failure << '\n';
        }
        status = kExitFailure;
    }
    for (const std::string& error : output_errors) {
        if (!error.empty()) {
            std::cerr << error << '\n';
            status = kExitFailure;
        }
    }
    return status;
}

}  // namespace modal::cli
