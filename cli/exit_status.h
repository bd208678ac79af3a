#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace modal::cli {

/// Tells on standard error, one line each, why a command failed (`failure`, empty when it did
/// not) and then every output that could not be written (`output_errors`, an empty text for
/// one that was). Returns the exit status: 0 when there was nothing to tell, kExitFailure
/// otherwise.
int ReportFailures(std::string_view failure, const std::vector<std::string>& output_errors);

/// A warning on standard error, after the program's name: something the user should know that
/// changes neither the log nor the outcome.
void Warn(std::string_view text);

}  // namespace modal::cli
