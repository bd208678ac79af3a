#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/progress.h"
#include "engine/settings/message_log.h"

namespace modal::cli {

/// The log on standard output, one line at a time. It keeps the lines for --json, and clears
/// the progress line first so that both can share a terminal.
class StdoutLog : public MessageLog {
public:
    explicit StdoutLog(ProgressLine& progress) : progress_(progress) {}

    void AppendLine(std::string_view line) override {
        progress_.Erase();
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);  // a long sweep shows its progress as it goes
        lines.emplace_back(line);
    }

    std::vector<std::string> lines;

private:
    ProgressLine& progress_;
};

}  // namespace modal::cli
