// The settings reader and the calculation for a typed degree of stability, on arbitrary bytes,
// under a point and under a comma as the decimal separator. The input is the settings file, and
// after its first NUL byte the text typed into the edit box. A floating-point fault is an
// outcome like any other; anything else that escapes, or a log that breaks its shape, is a
// crash.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/float_faults.h"
#include "engine/engine.h"
#include "engine/settings/number_text.h"
#include "engine/settings/texts.h"
#include "fuzz_support.h"

namespace {

using modal::fuzzing::Expect;

struct Outcome {
    std::vector<std::string> lines;
    std::string fault;  ///< empty when no fault ended the command
    bool calculated = false;

    bool operator==(const Outcome&) const = default;
};

Outcome CalculateUnder(std::string_view separator, std::string_view typed) {
    modal::LineCollector log;
    modal::Engine engine(log, modal::fuzzing::ScratchSettingsPath(), std::string(separator));
    // What the degree of stability held before: a text that is no number must leave it.
    constexpr float kEarlierAlfa = 123.25f;
    engine.alfa = kEarlierAlfa;
    Outcome outcome;
    try {
        outcome.calculated = engine.CalculateForTypedAlfa(typed) == modal::Ending::kCompleted;
    } catch (const modal::FloatingPointError& error) {
        outcome.fault = error.what();
    }
    outcome.lines = std::move(log.lines);

    const std::vector<std::string>& lines = outcome.lines;
    const std::optional<modal::Wide> typed_value = modal::ParseReal(typed, separator);
    const bool typed_is_number = typed_value.has_value();
    if (!outcome.fault.empty()) {
        Expect(modal::fuzzing::IsFaultMessage(outcome.fault), "a fault with an unknown message");
        // A fault while reading the settings comes before the echo; one from the typed value
        // after it, and only for a number.
        Expect(lines.empty() || (lines.size() == 4 && typed_is_number),
               "a fault after part of the echo, or for a text that is no number");
        return outcome;
    }
    Expect(lines.size() == (outcome.calculated ? 5u : 4u), "the log has the wrong number of lines");
    Expect(lines[0] == modal::texts::kEchoHeader, "the echo does not start with its header");
    Expect(lines[2] == modal::texts::kEchoIntegrationHeader, "the echo lost its second header");
    Expect(outcome.calculated == typed_is_number, "a number refused or a non-number calculated");
    if (outcome.calculated) {
        Expect(lines[4].starts_with("Для степени устойчивости alfa="),
               "the result line is missing");
        // Rounded once, from extended to single precision.
        Expect(engine.alfa == static_cast<float>(*typed_value),
               "alfa is not the typed number rounded to a float");
    } else {
        Expect(engine.alfa == kEarlierAlfa, "a text that is no number changed alfa");
    }
    modal::ClearFloatFaults();
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view settings = input.substr(0, split);
    const std::string_view typed =
        split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);
    modal::fuzzing::WriteScratchSettings(settings);

    const Outcome with_point = CalculateUnder(".", typed);
    const Outcome with_comma = CalculateUnder(",", typed);
    // Where neither separator occurs the user's regional settings cannot matter.
    if (input.find_first_of(".,") == std::string_view::npos) {
        Expect(with_point == with_comma, "the separator changed a result without being used");
    }
    return 0;
}
