/*
 * Prints a command's failures to standard error and folds them into one exit status; warnings go
 * to the same stream but leave the status alone.
 */
#include "exit_status.h"

#include <iostream>

#include "cli/usage.h"

namespace modal::cli {

int ReportFailures(std::string_view failure, const std::vector<std::string>& output_errors) {
    int status = 0;
    if (!failure.empty()) {
        std::cerr << failure << '\n';
        status = kExitFailure;
    }
    for (const std::string& error : output_errors) {
        // Callers pass what Commit returned for each output, so empty entries are normal.
        if (!error.empty()) {
            std::cerr << error << '\n';
            status = kExitFailure;
        }
    }
    return status;
}

void Warn(std::string_view text) {
    std::cerr << kProgram << ": warning: " << text << '\n';
}

}  // namespace modal::cli
