#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace modal {

/// Where the engine's report goes: the window's log, standard output, or a test's list.
class MessageLog {
public:
    virtual ~MessageLog() = default;
    /// One finished line, UTF-8, without a line break.
    virtual void AppendLine(std::string_view line) = 0;
};

/// A log that drops every line: for work that is no command, whose report nobody reads.
class DiscardingLog : public MessageLog {
public:
    void AppendLine(std::string_view /*line*/) override {}
};

/// A log that keeps its lines, for tests and tools that read them back.
class LineCollector : public MessageLog {
public:
    void AppendLine(std::string_view line) override { lines.emplace_back(line); }

    std::vector<std::string> lines;
};

/// Formats one line in the manner of printf and appends it to `log`. Numbers always carry a
/// point, whatever the process locale, and a line is never cut however long it grows.
[[gnu::format(printf, 2, 3)]] void PrintMessage(MessageLog& log, const char* format, ...);

/// The line PrintMessage would append, for callers that keep it too.
[[gnu::format(printf, 1, 2)]] std::string FormatLine(const char* format, ...);

/// Appends a line made by FormatLine.
void AppendMessage(MessageLog& log, std::string_view line);

/// A stored float where a double is taken: an argument of PrintMessage or FormatLine (which
/// would promote it anyway) or a chart point. The warnings want each promotion written out.
constexpr double AsDouble(float value) {
    return static_cast<double>(value);
}

}  // namespace modal
