#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/progress.h"
#include "engine/settings/message_log.h"

namespace modal::cli {

/// The log on standard output, one line at a time. It keeps the lines for --json, clears the
/// progress line first so that both can share a terminal, and checks every write: a log that
/// could not be written fails the command.
class StdoutLog : public MessageLog {
public:
    explicit StdoutLog(ProgressLine& progress) : progress_(progress) {}

    void AppendLine(std::string_view line) override;

    std::vector<std::string> lines;

private:
    ProgressLine& progress_;
};

/// Flushes standard output and tells whether everything written to it since the program
/// started got there; otherwise the error to show ("Cannot write standard output: ...").
std::string FinishStandardOutput();

/// Gives the standard streams that the program was started without a descriptor that takes no
/// bytes, so that no file the program opens takes their place: a closed standard output then
/// fails the command as any other that cannot be written.
void ReserveStandardStreams();

}  // namespace modal::cli
