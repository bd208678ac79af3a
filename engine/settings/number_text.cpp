/*
 * Turns the text of a setting into a number, or into nothing when the text breaks the grammar.
 * Reals are copied piece by piece into a plain buffer with a point for the user's separator, and
 * only that buffer reaches strtold. Integers are built digit by digit in 64 bits, so the range
 * check comes before the narrowing to 32. Both parsers start by skipping spaces and must consume
 * the text to its end, so trailing junk fails the whole value rather than being ignored.
 */
#include "engine/settings/number_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "engine/core/float_faults.h"
#include "engine/settings/c_locale.h"

namespace modal {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t SkipSpaces(std::string_view text, std::size_t at) {
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    return at;
}

/// Copies the digits starting at `at` to `out`; returns the position after them.
std::size_t CopyDigits(std::string_view text, std::size_t at, std::string& out) {
    while (at < text.size() && IsDigit(text[at])) {
        out += text[at++];
    }
    return at;
}

int HexDigitValue(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::optional<Wide> ParseReal(std::string_view text, std::string_view decimal_separator) {
    // The text is checked against the grammar here and rewritten with a point, so that the C
    // library's conversion, which accepts far more (hex, inf, nan, tabs), only ever sees this.
    std::string plain;
    std::size_t at = SkipSpaces(text, 0);
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        plain += text[at++];
    }
    // Taken after the sign, so that a sign alone does not count as a digit below.
    std::size_t mantissa_start = plain.size();
    at = CopyDigits(text, at, plain);
    bool has_separator = false;
    if (!decimal_separator.empty() && text.substr(at).starts_with(decimal_separator)) {
        has_separator = true;
        at += decimal_separator.size();
        plain += '.';
        at = CopyDigits(text, at, plain);
    }
    // The separator adds one character to the buffer that is not a digit: for "-,5" the buffer is
    // "-.5" and 3 > 1 + 1 holds, while for "," it is "." and 1 > 0 + 1 fails.
    const bool has_digits = plain.size() > mantissa_start + (has_separator ? 1 : 0);
    if (!has_digits && !has_separator) {
        return std::nullopt;
    }
    if (!has_digits) {
        plain += '0';  // a lone separator reads as 0
    }
    if (at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
        plain += 'e';
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            plain += text[at++];
        }
        const std::size_t exponent_start = plain.size();
        at = CopyDigits(text, at, plain);
        // An exponent mark needs digits: strtold would read "1e" as 1 and stop there without
        // complaint.
        if (plain.size() == exponent_start) {
            return std::nullopt;
        }
    }
    at = SkipSpaces(text, at);
    if (at != text.size()) {
        return std::nullopt;
    }

    // Converting may raise overflow or underflow; they say nothing about the user's arithmetic.
    const int saved_errno = errno;
    errno = 0;
    Wide value;
    {
        // strtold takes its decimal point from the locale, and the buffer is written with a point;
        // under a comma locale "1.5" would stop at 1.
        const CLocaleScope c_locale;
        value = std::strtold(plain.c_str(), nullptr);
    }
    // ERANGE may also report underflow, so infinity is tested as well: a value too small is kept
    // as the tiny number or zero strtold gives.
    const bool out_of_range = errno == ERANGE && std::isinf(value);
    errno = saved_errno;
    ClearFloatFaults();
    if (out_of_range) {
        return std::nullopt;  // beyond the extended range: not a number at all
    }
    return value;
}

std::optional<std::int32_t> ParseInteger(std::string_view text) {
    std::size_t at = SkipSpaces(text, 0);
    const std::string_view rest = text.substr(at);

    std::size_t hex_prefix = 0;
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
        hex_prefix = 1;
    } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
        hex_prefix = 2;
    }
    if (hex_prefix > 0) {
        const std::string_view digits = rest.substr(hex_prefix);
        if (digits.empty()) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (const char c : digits) {
            const int digit = HexDigitValue(c);
            if (digit < 0) {
                return std::nullopt;
            }
            value = value * 16 + static_cast<std::uint64_t>(digit);
            // Tested after each digit, so the 64-bit value cannot wrap however long the text is.
            // The value is limited, not the digit count: $000000001 is nine digits and reads as 1.
            if (value > std::numeric_limits<std::uint32_t>::max()) {
                return std::nullopt;
            }
        }
        // Eight hex digits are the integer's bits: $FFFFFFFF is -1.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }

    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at == text.size()) {
        return std::nullopt;
    }
    // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        // Trailing spaces end up here too, so "5 " is refused, although ParseReal accepts it.
        if (!IsDigit(text[at])) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + (text[at] - '0');
        if (magnitude > limit) {
            return std::nullopt;
        }
    }
    // Negated while still 64 bits wide, since 2147483648 does not fit an int32 before its sign is
    // applied.
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace modal
