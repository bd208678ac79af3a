// The number grammar against a model written independently of it: a regular expression of the
// grammar decides what is a number, and the C library's strtold gives the value of the text it
// accepted. The first input byte picks the decimal separator, the rest is the text.
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale.h>  // newlocale, strtold_l
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "engine/settings/number_text.h"

namespace {

using modal::Wide;

/// The separators the front ends pass: a point, a comma (Russian settings) and the Arabic
/// decimal separator, which takes two bytes in UTF-8.
constexpr std::string_view kSeparators[] = {".", ",", "\xD9\xAB"};

/// The regular expression's matcher backtracks and recurses per character: longer texts would
/// mostly spend the fuzzer's time in the model. Long values reach the grammar through the
/// settings target.
constexpr std::size_t kLongestText = 160;

[[noreturn]] void Fail(const char* what, std::string_view text, std::string_view separator) {
    std::fprintf(stderr, "number grammar: %s\n  text: \"%.*s\"\n  separator: \"%.*s\"\n", what,
                 static_cast<int>(text.size()), text.data(), static_cast<int>(separator.size()),
                 separator.data());
    std::abort();
}

std::string Escaped(std::string_view literal) {
    std::string escaped;
    for (const char c : literal) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

/// Spaces, a sign, a mantissa with at least a digit or the separator, an exponent, spaces.
const std::regex& RealGrammar(std::string_view separator) {
    static std::map<std::string, std::regex, std::less<>> grammars;
    auto found = grammars.find(separator);
    if (found == grammars.end()) {
        const std::string sep = Escaped(separator);
        const std::string pattern =
            "^ *([+-]?)((?:[0-9]+(?:" + sep + "[0-9]*)?|" + sep + "[0-9]*)(?:[eE][+-]?[0-9]+)?) *$";
        found = grammars.emplace(std::string(separator), std::regex(pattern)).first;
    }
    return found->second;
}

locale_t CLocale() {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return c_locale;
}

std::optional<Wide> ModelReal(std::string_view text, std::string_view separator) {
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_match(text.begin(), text.end(), match, RealGrammar(separator))) {
        return std::nullopt;
    }
    // A leading zero changes no value and gives a lone separator ("." or "-.e5") its 0.
    std::string plain = match[1].str() + "0";
    const std::string body = match[2].str();
    const std::size_t at = body.find(separator);
    plain += at == std::string::npos
                 ? body
                 : body.substr(0, at) + "." + body.substr(at + separator.size());
    errno = 0;
    char* end = nullptr;
    const Wide value = strtold_l(plain.c_str(), &end, CLocale());
    if (end != plain.c_str() + plain.size()) {
        Fail("the model's strtold stopped early", text, separator);
    }
    if (errno == ERANGE && std::isinf(value)) {
        return std::nullopt;  // beyond the extended range
    }
    return value;
}

std::optional<std::int32_t> ModelInteger(std::string_view text) {
    static const std::regex decimal("^ *([+-]?)0*([0-9]+)$");
    static const std::regex hexadecimal("^ *(?:\\$|x|X|0x|0X)0*([0-9a-fA-F]+)$");
    std::match_results<std::string_view::const_iterator> match;
    if (std::regex_match(text.begin(), text.end(), match, decimal)) {
        const std::string digits = match[2].str();
        if (digits.size() > 10) {
            return std::nullopt;
        }
        const long long magnitude = std::strtoll(digits.c_str(), nullptr, 10);
        const long long value = match[1].str() == "-" ? -magnitude : magnitude;
        if (value < INT32_MIN || value > INT32_MAX) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(value);
    }
    if (std::regex_match(text.begin(), text.end(), match, hexadecimal)) {
        const std::string digits = match[1].str();
        if (digits.size() > 8) {
            return std::nullopt;
        }
        // Eight digits are the bits of the integer.
        return static_cast<std::int32_t>(
            static_cast<std::uint32_t>(std::strtoul(digits.c_str(), nullptr, 16)));
    }
    return std::nullopt;
}

bool SameValue(Wide a, Wide b) {
    return a == b && std::signbit(a) == std::signbit(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > kLongestText) {
        return 0;
    }
    const std::string_view separator = kSeparators[data[0] % std::size(kSeparators)];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    // Reading a number leaves the caller's errno alone and its own status flags cleared.
    std::feclearexcept(FE_ALL_EXCEPT);
    errno = EDOM;
    const std::optional<Wide> real = modal::ParseReal(text, separator);
    if (errno != EDOM) {
        Fail("ParseReal changed errno", text, separator);
    }
    if (std::fetestexcept(FE_ALL_EXCEPT & ~FE_INEXACT) != 0) {
        Fail("ParseReal left status flags raised", text, separator);
    }
    const std::optional<Wide> expected_real = ModelReal(text, separator);
    if (real.has_value() != expected_real.has_value()) {
        Fail(real ? "ParseReal accepted text outside the grammar"
                  : "ParseReal refused text of the grammar",
             text, separator);
    }
    if (real && !SameValue(*real, *expected_real)) {
        std::fprintf(stderr, "ParseReal: %.21Lg, strtold: %.21Lg\n", *real, *expected_real);
        Fail("ParseReal's value differs from strtold's", text, separator);
    }

    const std::optional<std::int32_t> integer = modal::ParseInteger(text);
    const std::optional<std::int32_t> expected_integer = ModelInteger(text);
    if (integer != expected_integer) {
        std::fprintf(stderr, "ParseInteger: %s%d, model: %s%d\n", integer ? "" : "none ",
                     integer.value_or(0), expected_integer ? "" : "none ",
                     expected_integer.value_or(0));
        Fail("ParseInteger differs from the model", text, separator);
    }
    return 0;
}
