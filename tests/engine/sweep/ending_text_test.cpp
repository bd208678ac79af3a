// How a sweep says it ended: where its walk over alfa stopped, why, and whether the run that
// stopped it is unstable; and the unstable region a sweep ran into without drawing a point.
#include "engine/sweep/ending_text.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/sweep/recorded_chart.h"
#include "tests/engine/engine_fixture.h"

namespace modal::testing {
namespace {

struct EndingCase {
    const char* name;
    std::vector<std::string_view> changes;  ///< of the worked settings
    SweepAnalysis analysis;
    SweepStop stop;
    float stop_alfa;
    const char* text;  ///< the sentence, or its start when it ends in a radius

    friend void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }
};

class EndingTextTest : public EngineTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndingTextTest, SaysWhereAndWhyTheSweepStopped) {
    const EndingCase& c = GetParam();
    WriteWorkedSettingsWith(c.changes);
    RecordedChart chart;
    const SweepReport& report = engine_.RunSweep(chart, c.analysis);
    EXPECT_EQ(report.stop, c.stop);
    EXPECT_EQ(report.stop_alfa, c.stop_alfa);
    const std::string text = SweepEndingText(report);
    if (report.stop_radius) {
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    } else {
        EXPECT_EQ(text, c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stops, EndingTextTest,
    ::testing::Values(
        EndingCase{"Completed",
                   {"alfa2=3"},
                   SweepAnalysis::kNone,
                   SweepStop::kReachedAlfa2,
                   3.0f,
                   "развертка пройдена до alfa2=3.000: расчетов 4"},
        EndingCase{"NothingToSweep",
                   {"alfa1=3", "alfa2=3"},
                   SweepAnalysis::kNone,
                   SweepStop::kReachedAlfa2,
                   3.0f,
                   "alfa1=3.000 не меньше alfa2=3.000: расчетов нет"},
        // A sweep that asks for no analysis still tells why its failed run failed.
        EndingCase{"Diverged",
                   {},
                   SweepAnalysis::kNone,
                   SweepStop::kDiverged,
                   7.5f,
                   "расчет при alfa=7.500 разошелся (интеграл ошибки больше 10): развертка "
                   "окончена; ρ(7.500)=1.0527: контур неустойчив"},
        EndingCase{"DivergedUnstable",
                   {},
                   SweepAnalysis::kRegion,
                   SweepStop::kDiverged,
                   7.5f,
                   "расчет при alfa=7.500 разошелся (интеграл ошибки больше 10): развертка "
                   "окончена; ρ(7.500)=1.0"},
        EndingCase{"PeakAboveAThousand",
                   {"Ku=0.001"},
                   SweepAnalysis::kNone,
                   SweepStop::kPeakAboveLimit,
                   2.5f,
                   "при alfa=2.500 max|u|=1562.500 больше 1000: развертка окончена"}));

TEST(EndingText, StalledRunAndItsLoop) {
    // A clock that stands still takes some 2^24 steps to find: the report is made by hand.
    SweepReport report;
    report.drew = true;
    report.runs = 3;
    report.stop = SweepStop::kClockStalled;
    report.stop_alfa = 2.5f;
    EXPECT_EQ(SweepEndingText(report),
              "расчет при alfa=2.500 не закончился (время перестало расти): развертка окончена");
    report.stop_radius = 0.5;
    EXPECT_EQ(SweepEndingText(report),
              "расчет при alfa=2.500 не закончился (время перестало расти): развертка окончена; "
              "ρ(2.500)=0.5000: контур устойчив");
    report.ending = Ending::kNoRunCompleted;
    EXPECT_EQ(SweepEndingText(report).rfind("расчет при alfa=2.500 не закончился", 0), 0u);
}

TEST_F(EngineTest, UnstableRunThatDrewNoPointShadesFromTheBoundary) {
    // Every drawn point is stable; the run after the last one diverges, its loop unstable.
    WriteWorkedSettingsWith({"a2=0.2", "part=0.1"});
    RecordedChart chart;
    const SweepReport& report = engine_.RunSweep(chart, SweepAnalysis::kRegion);
    ASSERT_EQ(report.stop, SweepStop::kDiverged);
    ASSERT_TRUE(report.stability.has_value());
    EXPECT_FALSE(report.stability->first_unstable.has_value());
    ASSERT_TRUE(report.stop_radius.has_value());
    EXPECT_GE(*report.stop_radius, 1.0);
    EXPECT_FALSE(report.stability->RegionStart().has_value());
    const std::optional<double> start = report.UnstableRegionStart();
    ASSERT_TRUE(start.has_value());
    // Between the last drawn point and the failed run.
    const double last_drawn = chart.points[0].back().x;
    EXPECT_EQ(last_drawn, 3.5);
    EXPECT_GT(*start, last_drawn);
    EXPECT_LT(*start, static_cast<double>(report.stop_alfa));
    EXPECT_EQ(SweepEndingText(report).rfind(
                  "расчет при alfa=4.000 разошелся (интеграл ошибки больше 10): развертка "
                  "окончена; ρ(4.000)=1.",
                  0),
              0u)
        << SweepEndingText(report);
}

TEST_F(EngineTest, StableRunThatDivergedShadesNothing) {
    // The run at 7.5 diverges, but a drawn point is unstable already: the region is theirs.
    RecordedChart chart;
    const SweepReport& report = engine_.RunSweep(chart, SweepAnalysis::kRegion);
    ASSERT_TRUE(report.stability->first_unstable.has_value());
    EXPECT_FALSE(report.boundary_before_failed_run.has_value());
    EXPECT_EQ(report.UnstableRegionStart(), report.stability->RegionStart());
}

TEST_F(EngineTest, FaultSaysWhereTheSweepWasCut) {
    WriteWorkedSettingsWith({"x1=3e38", "alfa1=6.5"});
    RecordedChart chart;
    EXPECT_EQ(FaultOf([&] { engine_.RunSweep(chart); }), "Floating point overflow");
    EXPECT_EQ(SweepEndingText(engine_.LastSweep()),
              "развертка прервана при alfa=7.000: Floating point overflow");
}

TEST_F(EngineTest, RefusedSweepAddsNothingToItsLogLine) {
    WriteWorkedSettingsWith({"factor=-10"});
    RecordedChart chart;
    engine_.RunSweep(chart);
    EXPECT_EQ(SweepEndingText(engine_.LastSweep()), "");
}

}  // namespace
}  // namespace modal::testing
