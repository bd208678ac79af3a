/*
 * Checks how PrintMessage formats printf-style arguments into a line and hands it to a log, here a
 * LineCollector that keeps the lines in order. Number formats, repeated and long lines are
 * covered, and so is the decimal point under a locale that writes commas.
 */
#include "engine/settings/message_log.h"

#include <clocale>
#include <string>

#include <gtest/gtest.h>

namespace modal {
namespace {

TEST(PrintMessageTest, FormatsLikePrintf) {
    LineCollector log;
    PrintMessage(log, "Кратность dt=%i dt=%.4f сек", 10, 0.01);
    // The float nearest to 1e13 is 9999999827968, and its digits are printed in full.
    PrintMessage(log, "%.5f", static_cast<double>(1e13f));
    PrintMessage(log, "%.3f", -0.1);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Кратность dt=10 dt=0.0100 сек",
                                                   "9999999827968.00000", "-0.100"}));
}

TEST(PrintMessageTest, RepeatsLinesAsTheyCome) {
    LineCollector log;
    PrintMessage(log, "Выполняю расчет...");
    PrintMessage(log, "Выполняю расчет...");
    EXPECT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], log.lines[1]);
}

TEST(PrintMessageTest, NeverCutsALongLine) {
    // Eight values near the top of the float range make a line of about 385 characters.
    const double huge = 3.4e38;
    LineCollector log;
    PrintMessage(log, "x1=%.3f f0=%.3f Ku=%.3f Kf=%.3f part=%.3f u0=%.3f a2=%.3f a1=%.3f", huge,
                 huge, huge, huge, huge, huge, huge, huge);
    // Room for the whole line, so the expected text is not cut itself.
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "x1=%.3f f0=%.3f Ku=%.3f Kf=%.3f part=%.3f u0=%.3f a2=%.3f a1=%.3f", huge, huge,
                  huge, huge, huge, huge, huge, huge);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_GT(log.lines[0].size(), 255u);
    EXPECT_EQ(log.lines[0], expected);
}

TEST(PrintMessageTest, PrintsAPointUnderACommaLocale) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "ru_RU.UTF-8"), nullptr)
        << "the ru_RU.UTF-8 locale is missing: run scripts/install-deps";
    char probe[16];
    // Plain snprintf follows the locale, which shows what PrintMessage must avoid.
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    LineCollector log;
    PrintMessage(log, "part=%.3f", 0.05);
    // Restored before the checks, so a failing one leaves no comma locale behind.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_STREQ(probe, "0,5");  // the locale is really in force
    EXPECT_EQ(log.lines.at(0), "part=0.050");
}

}  // namespace
}  // namespace modal
