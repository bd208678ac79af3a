/*
 * Turns the text of a map axis, KEY=FROM:TO:STEP, into a checked MapAxis, or into the refusal line
 * for the command line. ParseMapAxis only cuts the text at '=' and the colons; MakeMapAxis does
 * the checking, in a fixed order: key, the three numbers, STEP, row count, 32-bit range. Later
 * checks rely on earlier ones, such as the division on a non-zero STEP. The finished axis stores
 * no list of values: each row is computed from its index, and Text writes it out.
 */
#include "engine/map/map_axis.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/settings/load_settings.h"
#include "engine/settings/number_text.h"

namespace modal {
namespace {

/// The keys of alfa's own range, which every row sweeps.
constexpr std::array<std::string_view, 3> kRangeKeys = {"alfa1", "alfa2", "alfastep"};

/// The keys the settings file reads as whole numbers.
constexpr std::array<std::string_view, 2> kIntegerKeys = {"factor", "tfinite"};

// Compares exactly, case included, so callers pass the settings file's own spelling of a key.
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
    std::string list;
    for (const std::string& key : MapKeys()) {
        list += list.empty() ? "" : ", ";
        list += key;
    }
    return list;
}

// Builds lines such as "--over: STEP is 0 in 'factor=1:5:0'". `number` stays -1 when none of FROM,
// TO and STEP alone is at fault.
MapAxisRefusal Refusal(MapAxisFault fault, std::string_view what, std::string_view text,
                       int number = -1) {
    std::string line = "--over: ";
    line += what;
    line += " '";
    line += text;
    line += "'";
    return {fault, number, std::move(line)};
}

}  // namespace

std::vector<std::string> MapKeys() {
    const std::string all = SettingsKeyList();
    std::vector<std::string> keys;
    // Each pass cuts one key and moves past its two-character separator; after the last key `at`
    // lands beyond the end of the list, which stops the loop.
    for (std::size_t at = 0; at <= all.size();) {
        std::size_t end = all.find(", ", at);
        end = end == std::string::npos ? all.size() : end;
        const std::string_view key = std::string_view(all).substr(at, end - at);
        if (!IsOneOf(key, kRangeKeys)) {
            keys.emplace_back(key);
        }
        at = end + 2;
    }
    return keys;
}

std::string ShortestDoubleText(double value) {
    if (value == 0.0) {
        return std::signbit(value) ? "-0.0" : "0.0";
    }
    std::array<char, 64> buffer{};
    // Without a precision, to_chars gives the fewest digits that read back to the same double. The
    // scientific form separates digits from exponent, so the layouts below only have to place the
    // point.
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::scientific);
    if (error != std::errc()) {
        return {};
    }
    const std::string_view scientific(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    const std::size_t e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    // atoi takes the leading '+' that to_chars writes, as in "+16"; it needs a terminated string,
    // hence the copy.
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
    // The exponent is that of the first digit: 0.00001 has -5 and becomes "1e-05", while 0.0001
    // has -4 and stays fixed.
    if (exponent < -4 || exponent >= 16) {
        text += digits.front();
        if (count > 1) {
            text += '.';
            text += digits.substr(1);
        }
        text += exponent < 0 ? "e-" : "e+";
        const int magnitude = std::abs(exponent);
        // Pads the exponent to at least two digits.
        text += magnitude < 10 ? "0" : "";
        text += std::to_string(magnitude);
    } else if (exponent < 0) {
        text += "0.";
        // 0.00125 has digits "125" and exponent -3, so two zeros follow the point.
        text.append(static_cast<std::size_t>(-exponent - 1), '0');
        text += digits;
    } else if (count <= exponent + 1) {
        // 1500 has digits "15" and exponent 3: two zeros fill it up to "1500", then ".0" marks it
        // as a real.
        text += digits;
        text.append(static_cast<std::size_t>(exponent + 1 - count), '0');
        text += ".0";
    } else {
        // 12.5 has digits "125" and exponent 1, so the first two stand before the point.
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
        // FROM and STEP of an integer key were checked to be whole, so the cast drops no fraction.
        return std::to_string(static_cast<long long>(value));
    }
    return ShortestDoubleText(value);
}

std::variant<MapAxis, MapAxisRefusal> MakeMapAxis(std::string_view key_text, std::string_view from,
                                                  std::string_view to, std::string_view step,
                                                  std::string_view decimal_separator) {
    // The command line names what it was given, as it was given.
    std::string text(key_text);
    text.append("=").append(from).append(":").append(to).append(":").append(step);
    const std::optional<std::string_view> key = SettingsKeyNamed(key_text);
    if (!key || IsOneOf(*key, kRangeKeys)) {
        MapAxisRefusal refusal =
            key ? Refusal(MapAxisFault::kRangeKey, "every row sweeps alfa's range; not", key_text)
                : Refusal(MapAxisFault::kUnknownKey, "unknown key", key_text);
        refusal.line += " (";
        refusal.line += MapKeyList();
        refusal.line += ")";
        return refusal;
    }
    MapAxis axis;
    axis.key = std::string(*key);
    axis.integer = IsOneOf(axis.key, kIntegerKeys);

    const std::array<std::string_view, 3> parts = {from, to, step};
    std::array<double, 3> numbers{};
    constexpr std::array<std::string_view, 3> kNames = {"FROM", "TO", "STEP"};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::optional<Wide> value = ParseReal(parts[i], decimal_separator);
        // As the file's reals: extended precision, then double.
        const double number = value ? static_cast<double>(*value) : 0.0;
        const int index = static_cast<int>(i);
        if (!value || !std::isfinite(number)) {
            return Refusal(MapAxisFault::kNotANumber,
                           std::string(kNames[i]) + " is not a number:", parts[i], index);
        }
        // STEP must be whole too, or the rows between FROM and TO would not be.
        if (axis.integer && number != std::floor(number)) {
            return Refusal(MapAxisFault::kNotWhole,
                           std::string(kNames[i]) + " of " + axis.key + " is not a whole number:",
                           parts[i], index);
        }
        numbers[i] = number;
    }
    axis.from = numbers[0];
    axis.to = numbers[1];
    axis.step = numbers[2];
    if (axis.step == 0.0) {
        return Refusal(MapAxisFault::kZeroStep, "STEP is 0 in", text, 2);
    }
    // May overflow to infinity with a tiny STEP or FROM and TO far apart; that is refused before
    // anything is converted to an integer.
    const double steps = (axis.to - axis.from) / axis.step;
    if (!std::isfinite(steps)) {
        return Refusal(MapAxisFault::kTooManyRows, "too many rows in", text, 2);
    }
    if (steps <= -0.5) {
        return Refusal(MapAxisFault::kStepAway, "STEP leads away from TO in", text, 2);
    }
    // Rounds to the nearest step, so 0:0.3:0.1 keeps its fourth row though the quotient comes out
    // just under 3. The last row may thus lie up to half a step past TO, and a quotient between
    // -0.5 and 0 leaves the single row FROM.
    const double last = std::floor(steps + 0.5);
    // Compared as doubles, before the cast, so that a huge count cannot overflow the integer.
    if (last + 1.0 > static_cast<double>(kMaxMapRows)) {
        return Refusal(MapAxisFault::kTooManyRows, "more than 100000 rows in", text, 2);
    }
    axis.rows = static_cast<std::int64_t>(last) + 1;
    if (axis.integer) {
        // Rows run in one direction, so the first and last bound all the others. The last is
        // computed rather than taken from TO, which it may pass.
        for (const double value : {axis.from, axis.Value(axis.rows - 1)}) {
            if (value < -2147483648.0 || value > 2147483647.0) {
                return Refusal(MapAxisFault::kBeyond32Bits,
                               "a value of " + axis.key + " is beyond 32 bits in", text,
                               value == axis.from ? 0 : 1);
            }
        }
    }
    return axis;
}

std::variant<MapAxis, std::string> ParseMapAxis(std::string_view text,
                                                std::string_view decimal_separator) {
    const std::size_t equals = text.find('=');
    // Searching from '=' keeps a colon inside the key from being taken for a separator.
    const std::size_t first = text.find(':', equals == std::string_view::npos ? 0 : equals);
    // A missing first colon is passed on as npos, since npos + 1 would wrap to 0 and search from
    // the start.
    const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (equals == std::string_view::npos || second == std::string_view::npos) {
        // Which key it is matters more than the shape.
        if (equals != std::string_view::npos) {
            const std::optional<std::string_view> key = SettingsKeyNamed(text.substr(0, equals));
            if (!key || IsOneOf(*key, kRangeKeys)) {
                // The condition above is the one MakeMapAxis refuses a key on, before it reads the
                // empty numbers, so the variant holds a refusal here.
                return std::get<MapAxisRefusal>(
                           MakeMapAxis(text.substr(0, equals), "", "", "", decimal_separator))
                    .line;
            }
        }
        return Refusal(MapAxisFault::kShape, "takes KEY=FROM:TO:STEP, not", text).line;
    }
    // Everything after the second colon goes to STEP, further colons included.
    std::variant<MapAxis, MapAxisRefusal> made = MakeMapAxis(
        text.substr(0, equals), text.substr(equals + 1, first - equals - 1),
        text.substr(first + 1, second - first - 1), text.substr(second + 1), decimal_separator);
    if (auto* refusal = std::get_if<MapAxisRefusal>(&made)) {
        return std::move(refusal->line);
    }
    return std::get<MapAxis>(std::move(made));
}

}  // namespace modal
