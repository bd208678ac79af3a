/*
 * Checks how a KEY=FROM:TO:STEP text becomes a map axis, what is refused and in which words, and
 * how the values of its rows are written. ParseMapAxis takes the whole text and gives either an
 * axis or a refusal line; MakeMapAxis takes the four parts and gives either an axis or a refusal
 * with fault, number and line. The tests run tables through both and hold the two refusal wordings
 * equal. The list of keys, the row limit and the text of doubles have tests of their own.
 */
#include "engine/map/map_axis.h"

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace modal::testing {
namespace {

struct AxisCase {
    const char* over;
    const char* separator;
    // Counts both ends: 0.005 to 0.1 by 0.001 is 95 steps, so 96 rows.
    std::int64_t rows;
    // The texts are compared character by character, so "5" for a whole-number key and "5.0" for a
    // real one are different results.
    const char* first;
    const char* last;
};

// The half-step rule in numbers: 1:2:0.3 stops at 1.9, because 2.2 overshoots 2 by 0.2, more than
// 0.15. With TO at 2.1 the overshoot is 0.1, so 2.2 becomes the fifth row.
TEST(MapAxisTest, CountsTheRowsAndNamesTheirValues) {
    const AxisCase cases[] = {
        // The example's map: 96 rows, TO itself reached through drifting steps.
        {"part=0.005:0.1:0.001", ".", 96, "0.005", "0.1"},
        // TO within half a step of the last step is included; beyond half a step it is not.
        {"u0=1:2:0.3", ".", 4, "1.0", "1.9"},
        {"u0=1:2.1:0.3", ".", 5, "1.0", "2.2"},
        // Downwards, with a negative step.
        {"a2=0.3:0.1:-0.1", ".", 3, "0.3", "0.09999999999999998"},
        // One row when FROM is TO.
        {"Ku=2:2:1", ".", 1, "2.0", "2.0"},
        // The user's separator, as the settings file reads it; the key in any case.
        {"PART=0,01:0,03:0,01", ",", 3, "0.01", "0.03"},
        // Whole-number keys are written as whole numbers.
        {"factor=5:20:5", ".", 4, "5", "20"},
        {"tfinite=10:4:-3", ".", 3, "10", "4"},
        // Exponents as the file writes them, and texts laid out as Python's repr lays them out.
        {"x1=1e-5:3e-5:1e-5", ".", 3, "1e-05", "3.0000000000000004e-05"},
        {"x1=1e16:3e16:1e16", ".", 3, "1e+16", "3e+16"},
    };
    for (const AxisCase& c : cases) {
        SCOPED_TRACE(c.over);
        const std::variant<MapAxis, std::string> parsed = ParseMapAxis(c.over, c.separator);
        // The streamed std::get runs only when the assertion fails, which is when the variant
        // holds the string; otherwise it would throw.
        ASSERT_TRUE(std::holds_alternative<MapAxis>(parsed)) << std::get<std::string>(parsed);
        const MapAxis& axis = std::get<MapAxis>(parsed);
        EXPECT_EQ(axis.rows, c.rows);
        EXPECT_EQ(axis.Text(0), c.first);
        // Rows are numbered from 0, so the last one is rows - 1.
        EXPECT_EQ(axis.Text(axis.rows - 1), c.last);
    }
}

TEST(MapAxisTest, RefusesWhatIsNoMap) {
    const struct {
        const char* over;
        // A fragment of the expected line, so a case can name just the words that matter to it.
        const char* reason;
    } cases[] = {
        {"part", "takes KEY=FROM:TO:STEP"},
        {"part=0.1:0.2", "takes KEY=FROM:TO:STEP"},
        {"speed=1:2:1",
         "unknown key 'speed' (x1, f0, Ku, Kf, part, u0, a2, a1, factor, tfinite, gain_db, "
         "phase_deg, plant_error)"},
        {"alfa2=1:2:1", "every row sweeps alfa's range; not 'alfa2'"},
        {"alfastep=1:2:1", "every row sweeps alfa's range"},
        {"part=a:0.2:0.1", "FROM is not a number: 'a'"},
        {"part=0.1:0,2:0.1", "TO is not a number: '0,2'"},
        {"part=0.1:0.2:", "STEP is not a number: ''"},
        {"part=0.1:0.2:0.1:4", "STEP is not a number: '0.1:4'"},
        {"part=0.1:0.2:0", "STEP is 0"},
        {"part=0.1:0.2:-0.1", "STEP leads away from TO"},
        {"part=0.2:0.1:0.1", "STEP leads away from TO"},
        {"part=0:1:0.00001", "more than 100000 rows"},
        {"part=0:1e308:1e-308", "too many rows"},
        {"part=1e400:1:1", "FROM is not a number"},
        {"factor=1:10:0.5", "STEP of factor is not a whole number: '0.5'"},
        {"factor=1:3e9:1e9", "beyond 32 bits"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.over);
        // The separator is a point throughout this table, which is why '0,2' is refused as TO.
        const std::variant<MapAxis, std::string> parsed = ParseMapAxis(c.over, ".");
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
        EXPECT_NE(std::get<std::string>(parsed).find(c.reason), std::string::npos)
            << std::get<std::string>(parsed);
    }
}

// The number is 0 for FROM, 1 for TO, 2 for STEP and -1 when the key itself is refused. Too many
// rows is charged to STEP, a value beyond 32 bits here to TO: 3e9 exceeds 2147483647.
TEST(MapAxisTest, SaysWhichNumberIsAtFaultWhenGivenApart) {
    const struct {
        const char* key;
        const char* from;
        const char* to;
        const char* step;
        MapAxisFault fault;
        int number;
    } cases[] = {
        {"speed", "1", "2", "1", MapAxisFault::kUnknownKey, -1},
        {"alfa1", "1", "2", "1", MapAxisFault::kRangeKey, -1},
        {"part", "", "0.2", "0.1", MapAxisFault::kNotANumber, 0},
        {"part", "0.1", "0,2", "0.1", MapAxisFault::kNotANumber, 1},
        {"part", "0.1", "0.2", "x", MapAxisFault::kNotANumber, 2},
        {"tfinite", "1", "2.5", "1", MapAxisFault::kNotWhole, 1},
        {"part", "0.1", "0.2", "0", MapAxisFault::kZeroStep, 2},
        {"part", "0.2", "0.1", "0.1", MapAxisFault::kStepAway, 2},
        {"part", "0", "1", "1e-6", MapAxisFault::kTooManyRows, 2},
        {"factor", "1", "3e9", "1e9", MapAxisFault::kBeyond32Bits, 1},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.from + ":" + c.to + ":" + c.step);
        const auto made = MakeMapAxis(c.key, c.from, c.to, c.step, ".");
        ASSERT_TRUE(std::holds_alternative<MapAxisRefusal>(made));
        const MapAxisRefusal& refusal = std::get<MapAxisRefusal>(made);
        EXPECT_EQ(refusal.fault, c.fault) << refusal.line;
        EXPECT_EQ(refusal.number, c.number) << refusal.line;
        // The same words as KEY=FROM:TO:STEP gets on the command line.
        const auto parsed =
            ParseMapAxis(std::string(c.key) + "=" + c.from + ":" + c.to + ":" + c.step, ".");
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
        EXPECT_EQ(std::get<std::string>(parsed), refusal.line);
    }
    // The accepted path with separate parts: the comma is the separator, the key comes back in its
    // own spelling, and the rows number 96 as for the point-separated text.
    const auto made = MakeMapAxis("PART", "0,005", "0,1", "0,001", ",");
    ASSERT_TRUE(std::holds_alternative<MapAxis>(made));
    EXPECT_EQ(std::get<MapAxis>(made).key, "part");
    EXPECT_EQ(std::get<MapAxis>(made).rows, 96);
}

// Order counts as well as content. The unknown-key refusal above spells out the same list, so a
// new key changes both expectations.
TEST(MapAxisTest, ItsKeysAreEveryKeyButAlfasRange) {
    const std::vector<std::string> keys = MapKeys();
    EXPECT_EQ(keys,
              (std::vector<std::string>{"x1", "f0", "Ku", "Kf", "part", "u0", "a2", "a1", "factor",
                                        "tfinite", "gain_db", "phase_deg", "plant_error"}));
}

// From 1 to 100000 by 1 is exactly 100000 rows and passes; one row more is refused.
TEST(MapAxisTest, TheRowCountLimitIsInclusive) {
    const auto parsed = ParseMapAxis("u0=1:100000:1", ".");
    ASSERT_TRUE(std::holds_alternative<MapAxis>(parsed));
    EXPECT_EQ(std::get<MapAxis>(parsed).rows, kMaxMapRows);
    EXPECT_TRUE(std::holds_alternative<std::string>(ParseMapAxis("u0=1:100001:1", ".")));
}

TEST(MapAxisTest, WritesDoublesAsPythonsReprDoes) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {5.0, "5.0"},
        {0.1, "0.1"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {123456.0, "123456.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {-2.5, "-2.5"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.2345e100, "1.2345e+100"},
    };

    for (const auto& c : cases) {
        // Comparing texts keeps -0.0 apart from 0.0, which compare equal as numbers.
        EXPECT_EQ(ShortestDoubleText(c.value), c.text) << c.text;
    }
}

}  // namespace
}  // namespace modal::testing
