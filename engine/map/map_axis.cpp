/*
 * Turns a text of the form KEY=FROM:TO:STEP into an axis of evenly stepped rows, and writes the
 * value of a row back as text. Parsing settles the key first, then the three numbers, then the row
 * count, and the first check that fails returns a one-line refusal instead of an axis. Later steps
 * rely on earlier ones: the division by the step needs a finite, nonzero step, and the 32-bit
 * check needs the row count.
 */
#include "engine/map/map_axis.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "engine/settings/load_settings.h"
#include "engine/settings/number_text.h"

namespace modal {
namespace {

/// The keys of alfa's own range, which every row sweeps.
constexpr std::array<std::string_view, 3> kRangeKeys = {"alfa1", "alfa2", "alfastep"};

/// The keys the settings file reads as whole numbers.
constexpr std::array<std::string_view, 2> kIntegerKeys = {"factor", "tfinite"};

bool IsOneOf(std::string_view key, std::span<const std::string_view> keys) {
    for (const std::string_view candidate : keys) {
        if (candidate == key) {
            return true;
        }
    }
    return false;
}

/// The keys a map may run over, separated by ", ".
std::string MapKeyList() {
    const std::string all = SettingsKeyList();
    std::string list;
    for (std::size_t at = 0; at <= all.size();) {
        std::size_t end = all.find(", ", at);
        end = end == std::string::npos ? all.size() : end;
        const std::string_view key = std::string_view(all).substr(at, end - at);
        if (!IsOneOf(key, kRangeKeys)) {
            list += list.empty() ? "" : ", ";
            list += key;
        }
        // Skips the two-character separator. After the last key `end` is all.size(), so `at`
        // passes the size and the loop ends.
        at = end + 2;
    }
    return list;
}

std::string Refusal(std::string_view what, std::string_view text) {
    std::string line = "--over: ";
    line += what;
    line += " '";
    line += text;
    line += "'";
    return line;
}

}  // namespace

// Takes the shortest digits that read back as the same double and places the point itself, so that
// a whole number still shows ".0". Expects a finite value.
std::string ShortestDoubleText(double value) {
    if (value == 0.0) {
        return std::signbit(value) ? "-0.0" : "0.0";
    }
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::scientific);
    if (error != std::errc()) {
        return {};
    }
    const std::string_view scientific(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    const std::size_t e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    // atoi needs a terminated string, hence the copy; it accepts the sign, so "+03" gives 3.
    const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
    std::string text;
    if (mantissa.front() == '-') {
        text = "-";
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }
    const auto count = static_cast<int>(digits.size());
    // Exponents from -4 to 15 are written out in full; others keep the e form with at least two
    // exponent digits, so 0.00001 gives "1e-05".
    if (exponent < -4 || exponent >= 16) {
        text += digits.front();
        if (count > 1) {
            text += '.';
            text += digits.substr(1);
        }
        text += exponent < 0 ? "e-" : "e+";
        const int magnitude = std::abs(exponent);
        text += magnitude < 10 ? "0" : "";
        text += std::to_string(magnitude);
    } else if (exponent < 0) {
        // 0.00125 arrives as 1.25e-03: two zeros, then the digits 125.
        text += "0.";
        text.append(static_cast<std::size_t>(-exponent - 1), '0');
        text += digits;
    } else if (count <= exponent + 1) {
        // 1500 has the digits 15 and exponent 3, so two zeros fill it up to "1500.0".
        text += digits;
        text.append(static_cast<std::size_t>(exponent + 1 - count), '0');
        text += ".0";
    } else {
        // 12.5 has the digits 125 and exponent 1, so the point goes after two digits.
        const auto whole = static_cast<std::size_t>(exponent) + 1;
        text += digits.substr(0, whole);
        text += '.';
        text += digits.substr(whole);
    }
    return text;
}

std::string MapAxis::Text(std::int64_t row) const {
    const double value = Value(row);
    if (integer) {
        return std::to_string(static_cast<long long>(value));
    }
    return ShortestDoubleText(value);
}

std::variant<MapAxis, std::string> ParseMapAxis(std::string_view text,
                                                std::string_view decimal_separator) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return Refusal("takes KEY=FROM:TO:STEP, not", text);
    }
    const std::string_view key_text = text.substr(0, equals);
    const std::optional<std::string_view> key = SettingsKeyNamed(key_text);
    // `!key` must come first, since an unknown key leaves nothing to dereference.
    if (!key || IsOneOf(*key, kRangeKeys)) {
        std::string line =
            Refusal(key ? "every row sweeps alfa's range; not" : "unknown key", key_text);
        line += " (";
        line += MapKeyList();
        line += ")";
        return line;
    }
    MapAxis axis;
    axis.key = std::string(*key);
    axis.integer = IsOneOf(axis.key, kIntegerKeys);

    std::string_view rest = text.substr(equals + 1);
    std::array<double, 3> numbers{};
    constexpr std::array<std::string_view, 3> kNames = {"FROM", "TO", "STEP"};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // STEP takes all that is left, so a third colon stays in its text and goes to ParseReal.
        const std::size_t colon = i + 1 < numbers.size() ? rest.find(':') : rest.size();
        if (colon == std::string_view::npos) {
            return Refusal("takes KEY=FROM:TO:STEP, not", text);
        }
        const std::string_view part = rest.substr(0, colon);
        const std::optional<Wide> value = ParseReal(part, decimal_separator);
        // As the file's reals: extended precision, then double.
        const double number = value ? static_cast<double>(*value) : 0.0;
        // A number that fits extended precision can still become infinite as a double.
        if (!value || !std::isfinite(number)) {
            return Refusal(std::string(kNames[i]) + " is not a number:", part);
        }
        if (axis.integer && number != std::floor(number)) {
            return Refusal(std::string(kNames[i]) + " of " + axis.key + " is not a whole number:",
                           part);
        }
        numbers[i] = number;
        // For STEP, colon + 1 would exceed what is left, which remove_prefix does not allow.
        rest.remove_prefix(std::min(rest.size(), colon + 1));
    }
    axis.from = numbers[0];
    axis.to = numbers[1];
    axis.step = numbers[2];
    if (axis.step == 0.0) {
        return Refusal("STEP is 0 in", text);
    }
    // Signed, so a falling axis works: 10:0:-2 gives 5. A huge span over a tiny step can overflow
    // to infinity.
    const double steps = (axis.to - axis.from) / axis.step;
    if (!std::isfinite(steps)) {
        return Refusal("too many rows in", text);
    }
    if (steps <= -0.5) {
        return Refusal("STEP leads away from TO in", text);
    }
    // Rounds to the nearest step, so a quotient just under a whole number keeps its last row. The
    // last row may thus lie up to half a step beyond TO: 0:10:4 gives 2.5, rounded to 3, hence
    // four rows.
    const double last = std::floor(steps + 0.5);
    // Compared as doubles, before the cast, because converting an out-of-range double to an
    // integer is undefined.
    if (last + 1.0 > static_cast<double>(kMaxMapRows)) {
        return Refusal("more than 100000 rows in", text);
    }
    axis.rows = static_cast<std::int64_t>(last) + 1;
    if (axis.integer) {
        // Tests the last row rather than TO, since rounding can carry it past TO.
        for (const double value : {axis.from, axis.Value(axis.rows - 1)}) {
            if (value < -2147483648.0 || value > 2147483647.0) {
                return Refusal("a value of " + axis.key + " is beyond 32 bits in", text);
            }
        }
    }
    return axis;
}

}  // namespace modal
