/*
 * Runs one calculation for the alfa typed on the command line and turns its ending, a fault
 * included, into an optional JSON report, error texts and the exit status.
 */
#include "params_command.h"

#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/json_report.h"
#include "cli/output_file.h"
#include "engine/core/float_faults.h"
#include "engine/settings/error_text.h"
#include "engine/settings/texts.h"

namespace modal::cli {

int RunParamsCommand(Engine& engine, const Options& options, const StdoutLog& log) {
    CommandOutputs outputs(std::nullopt, std::nullopt, options.json);
    if (const std::vector<std::string> errors = outputs.Errors(); !errors.empty()) {
        return ReportFailures({}, errors);
    }
    ParamsReport report;
    try {
        // The positional list must not be empty here: front() on an empty one is undefined.
        report.ending = engine.CalculateForTypedAlfa(options.positional.front());
        if (report.ending == Ending::kNotANumber) {
            report.message = texts::kAlfaRequired;
        }
    } catch (const FloatingPointError& error) {
        report.ending = Ending::kFault;
        report.message = ErrorBoxText(error.what());
    }
    if (engine.SettingsLoaded()) {
        report.settings = engine.settings;
    }
    // After a fault or a refused number both fields stay as ParamsReport made them, so no
    // half-computed value is reported.
    if (report.ending == Ending::kCompleted) {
        report.alfa = engine.alfa;
        report.parameters = engine.parameters;
    }
    std::vector<std::string> output_errors;
    if (outputs.json) {
        WriteParamsJson(*outputs.json, report, log.lines);
        // Without Commit the destructor would abandon the report. Its text is added even when
        // empty, which means success.
        output_errors.push_back(outputs.json->Commit());
    }
    // The error box's or the dialog's text goes to standard error too.
    return ReportFailures(report.message, output_errors);
}

}  // namespace modal::cli
