#include "engine/settings/message_log.h"

#include <cstdarg>
#include <cstdio>

#include "engine/core/float_faults.h"
#include "engine/settings/c_locale.h"

namespace modal {
namespace {

// The format attribute tells the compilers the arguments were checked where they were passed.
[[gnu::format(printf, 1, 0)]] std::string VFormatLine(const char* format, va_list arguments) {
    std::string line(255, '\0');  // the usual line fits; a longer one grows the buffer
    const CLocaleScope c_locale;
    va_list retry;
    va_copy(retry, arguments);
    const int length = std::vsnprintf(line.data(), line.size() + 1, format, arguments);
    if (length < 0) {
        line.clear();
    } else if (static_cast<std::size_t>(length) > line.size()) {
        line.resize(static_cast<std::size_t>(length));
        std::vsnprintf(line.data(), line.size() + 1, format, retry);
    } else {
        line.resize(static_cast<std::size_t>(length));
    }
    va_end(retry);
    return line;
}

}  // namespace

std::string FormatLine(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string line = VFormatLine(format, arguments);
    va_end(arguments);
    return line;
}

void AppendMessage(MessageLog& log, std::string_view line) {
    log.AppendLine(line);
    // Whatever the log's owner computed (layout, painting) is not the engine's arithmetic.
    ClearFloatFaults();
}

void PrintMessage(MessageLog& log, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string line = VFormatLine(format, arguments);
    va_end(arguments);
    AppendMessage(log, line);
}

}  // namespace modal
