/*
 * Drives the engine's calculation for one typed alfa through the fixture's settings file and line
 * log. Each call reads the settings afresh and echoes them in four lines, then parses the text,
 * stores alfa and computes the coefficients, so log and alfa show how far a failed call got.
 */
#include "tests/engine/engine_fixture.h"

namespace modal::testing {
namespace {

class TypedAlfaTest : public EngineTest {};

TEST_F(TypedAlfaTest, LogsTheCoefficients) {
    EXPECT_EQ(engine_.CalculateForTypedAlfa("2"), Ending::kCompleted);
    ASSERT_EQ(log_.lines.size(), 5u);
    EXPECT_EQ(log_.lines[4],
              "Для степени устойчивости alfa=2.00000 Ke=0.80000 b2=0.12500 b1=0.25000");
    EXPECT_EQ(engine_.alfa, 2.0f);
    // Ke = alfa^3 a2 / Ku = 8 * 0.1 / 1, the float nearest 0.8.
    EXPECT_EQ(engine_.parameters.Ke, 0x1.99999ap-1f);
}

TEST_F(TypedAlfaTest, RefusesTextThatIsNoNumberAfterTheEcho) {
    // A value no input yields, so a refused text that still stored something would show.
    engine_.alfa = 3.0f;
    for (const char* text : {"", "abc", "2,5", " 2\t"}) {
        SCOPED_TRACE(text);
        log_.lines.clear();
        EXPECT_EQ(engine_.CalculateForTypedAlfa(text), Ending::kNotANumber);
        EXPECT_EQ(log_.lines.size(), 4u);  // the echo only
        EXPECT_EQ(engine_.alfa, 3.0f);
    }
}

TEST_F(TypedAlfaTest, ReadsTheUsersSeparator) {
    engine_.SetDecimalSeparator(",");
    // One separator serves both file and typed text, so the file must switch too.
    WriteWorkedSettingsWith({"a2=0,1", "a1=0,5", "part=0,05"});
    EXPECT_EQ(engine_.CalculateForTypedAlfa("6,5"), Ending::kCompleted);
    EXPECT_EQ(log_.lines.back(),
              "Для степени устойчивости alfa=6.50000 Ke=27.46250 b2=0.05280 b1=0.42513");
    // The comma replaces the dot rather than joining it.
    EXPECT_EQ(engine_.CalculateForTypedAlfa("6.5"), Ending::kNotANumber);
}

TEST_F(TypedAlfaTest, RoundsTheTypedValueStraightToFloat) {
    // Unlike a settings value, the typed number does not pass through double: 1 + 2^-24 + 2^-60
    // lies above the midpoint and rounds up.
    engine_.CalculateForTypedAlfa("1.000000059604644776257986737988");
    // Through double the 2^-60 would be lost, and the tie would go to even, 1.0.
    EXPECT_EQ(engine_.alfa, 0x1.000002p+0f);
}

TEST_F(TypedAlfaTest, FaultsOfTheTypedValue) {
    engine_.alfa = 3.0f;
    // Beyond the float maximum, about 3.4e38: conversion faults before alfa is stored.
    EXPECT_EQ(FaultOf([&] { engine_.CalculateForTypedAlfa("1e39"); }), "Floating point overflow");
    EXPECT_EQ(engine_.alfa, 3.0f);
    EXPECT_EQ(log_.lines.size(), 4u);

    EXPECT_EQ(FaultOf([&] { engine_.CalculateForTypedAlfa("0"); }),
              "Floating point division by zero");
    EXPECT_EQ(engine_.alfa, 0.0f);  // stored before the synthesis failed

    WriteWorkedSettingsWith({"Ku=0"});
    EXPECT_EQ(FaultOf([&] { engine_.CalculateForTypedAlfa("2"); }),
              "Floating point division by zero");
    EXPECT_EQ(engine_.alfa, 2.0f);
}

}  // namespace
}  // namespace modal::testing
