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
    Ending ending = Ending::kCompleted;
    std::string failure;
    try {
        if (engine.CalculateForTypedAlfa(options.positional.front()) ==
            TypedAlfaOutcome::kNotANumber) {
            ending = Ending::kNotANumber;
            failure = texts::kAlfaRequired;
        }
    } catch (const FloatingPointError& error) {
        ending = Ending::kFault;
        failure = ErrorBoxText(error.what());
    }
    std::vector<std::string> output_errors;
    if (outputs.json) {
        WriteParamsJson(*outputs.json, engine, log.lines, ending, failure);
        output_errors.push_back(outputs.json->Commit());
    }
    return ReportFailures(failure, output_errors);
}

}  // namespace modal::cli
