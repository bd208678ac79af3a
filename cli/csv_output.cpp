#include "csv_output.h"

#include <array>
#include <cstdio>
#include <initializer_list>

#include "engine/settings/c_locale.h"
#include "engine/settings/message_log.h"

namespace modal::cli {
namespace {

/// Appends one row; %.9g reads back to the very float that was stored. Callers hold the C
/// locale: the user's decimal separator may be the comma that separates the columns.
void AppendRow(std::string& text, std::initializer_list<double> values) {
    std::array<char, 32> cell{};
    const char* separator = "";
    for (const double value : values) {
        std::snprintf(cell.data(), cell.size(), "%s%.9g", separator, value);
        text += cell.data();
        separator = ",";
    }
    text += '\n';
}

}  // namespace

std::string SweepCsvRow(float alfa, float e, float umax, float u0) {
    const CLocaleScope c_locale;
    std::string text;
    AppendRow(text, {AsDouble(alfa), AsDouble(e), AsDouble(umax), AsDouble(u0)});
    return text;
}

void AppendHistoryCsvRow(std::string& text, const StepSample& sample) {
    const CLocaleScope c_locale;
    AppendRow(text, {AsDouble(sample.t), AsDouble(sample.x), AsDouble(sample.x_d),
                     AsDouble(sample.x_dd), AsDouble(sample.u), AsDouble(sample.s)});
}

}  // namespace modal::cli
