#include "params_command.h"

#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/json_report.h"
#include "engine/core/float_faults.h"
#include "engine/settings/error_text.h"
#include "engine/settings/texts.h"

namespace modal::cli {

int RunParamsCommand(Engine& engine, const Options& options, const StdoutLog& log) {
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
    if (options.json) {
        output_errors.push_back(WriteParamsJson(*options.json, engine, log.lines, ending, failure));
    }
    return ReportFailures(failure, output_errors);
}

}  // namespace modal::cli
