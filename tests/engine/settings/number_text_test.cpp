#include "engine/settings/number_text.h"

#include <cmath>
#include <optional>
#include <ostream>
#include <string_view>

#include <gtest/gtest.h>

namespace modal {
namespace {

struct RealCase {
    std::string_view text;
    std::string_view separator;
    std::optional<Wide> expected;  // nothing: the text is not a number
};

void PrintTo(const RealCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" sep " << c.separator;
}

constexpr std::optional<Wide> kRefused;

// The grammar, for both separators a user may have: what reads as a number and what does not.
constexpr RealCase kRealCases[] = {
    {"1", ".", 1.0L},
    {"+1", ".", 1.0L},
    {"-1.5", ".", -1.5L},
    {"  2  ", ".", 2.0L},
    {"1.", ".", 1.0L},
    {".5", ".", 0.5L},
    {".", ".", 0.0L},
    {"-.", ".", -0.0L},
    {".e5", ".", 0.0L},
    {"1e5", ".", 1e5L},
    {"1E+5", ".", 1e5L},
    {"2.5e-3", ".", 2.5e-3L},
    {"007", ".", 7.0L},
    {"1e4000", ".", 1e4000L},  // beyond single precision: storing it is the caller's overflow
    {"1e-5000", ".", 0.0L},    // below every range: zero, silently
    {"0.05", ".", 0.05L},
    {"0,05", ",", 0.05L},
    {",", ",", 0.0L},
    {"-1,5e1", ",", -15.0L},
    {"", ".", kRefused},
    {"   ", ".", kRefused},
    {"+", ".", kRefused},
    {"e5", ".", kRefused},
    {"1e", ".", kRefused},
    {"1e+", ".", kRefused},
    {"1 e5", ".", kRefused},
    {"--1", ".", kRefused},
    {"+-1", ".", kRefused},
    {"1.5.2", ".", kRefused},
    {"0,05", ".", kRefused},  // the other separator
    {"0.05", ",", kRefused},
    {"1,000.5", ".", kRefused},  // thousands separators
    {"1 000", ".", kRefused},
    {"\t1", ".", kRefused},  // only the space is a blank
    {"1\t", ".", kRefused},
    {"inf", ".", kRefused},
    {"-INF", ".", kRefused},
    {"infinity", ".", kRefused},
    {"nan", ".", kRefused},
    {"0x10", ".", kRefused},
    {"0x1p3", ".", kRefused},
    {"1e5000", ".", kRefused},  // beyond the extended range
    {"-1e5000", ".", kRefused},
    {"abc", ".", kRefused},
    {"1a", ".", kRefused},
    {"\xEF\xBC\x91", ".", kRefused},  // a full-width digit one
};

TEST(ParseRealTest, FollowsTheGrammarForEitherSeparator) {
    for (const RealCase& c : kRealCases) {
        SCOPED_TRACE(::testing::PrintToString(c));
        const std::optional<Wide> value = ParseReal(c.text, c.separator);
        ASSERT_EQ(value.has_value(), c.expected.has_value());
        if (value) {
            EXPECT_EQ(*value, *c.expected);
            EXPECT_EQ(std::signbit(*value), std::signbit(*c.expected));
        }
    }
}

TEST(ParseRealTest, IsCorrectlyRoundedToExtendedPrecision) {
    // 1 + 2^-24 + 2^-60: exact in extended precision, halfway between two floats once the
    // 2^-60 is rounded off on the way through double.
    const std::optional<Wide> value = ParseReal("1.000000059604644776257986737988", ".");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, 1.0L + 0x1p-24L + 0x1p-60L);
}

TEST(ParseRealTest, ReadsAMultiByteSeparator) {
    EXPECT_EQ(ParseReal("2\xD9\xAB"
                        "5",
                        "\xD9\xAB"),
              2.5L);  // the Arabic decimal separator
    EXPECT_EQ(ParseReal("2.5", "\xD9\xAB"), std::nullopt);
}

struct IntegerCase {
    std::string_view text;
    std::optional<std::int32_t> expected;
};

void PrintTo(const IntegerCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

constexpr IntegerCase kIntegerCases[] = {
    {"10", 10},
    {"  10", 10},
    {"+7", 7},
    {"-7", -7},
    {"00000000000012", 12},
    {"2147483647", 2147483647},
    {"-2147483648", -2147483647 - 1},
    {"0x14", 20},
    {"0X14", 20},
    {"$1F", 31},
    {"x1F", 31},
    {"X1f", 31},
    {"$FFFFFFFF", -1},  // the 32 bits of an integer
    {"$0000000001F", 31},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"$100000000", std::nullopt},
    {"12.5", std::nullopt},
    {"10 ", std::nullopt},
    {"1e3", std::nullopt},
    {"", std::nullopt},
    {"-", std::nullopt},
    {"$", std::nullopt},
    {"0x", std::nullopt},
    {"-$1F", std::nullopt},
    {"$-1", std::nullopt},
    {"0x1G", std::nullopt},
    {"ten", std::nullopt},
};

TEST(ParseIntegerTest, ReadsDecimalAndHexadecimal) {
    for (const IntegerCase& c : kIntegerCases) {
        SCOPED_TRACE(::testing::PrintToString(c));
        EXPECT_EQ(ParseInteger(c.text), c.expected);
    }
}

}  // namespace
}  // namespace modal
