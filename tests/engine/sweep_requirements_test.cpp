#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/sweep/recorded_chart.h"
#include "tests/engine/engine_fixture.h"

namespace modal::testing {
namespace {

/// The shipped example: the worked plant with u0 = 10, whose peak passes u0 at alfa 5.
constexpr std::string_view kExample =
    "[Data]\nx1=1\nf0=0\nKu=1\nKf=0\npart=0.05\nu0=10\n"
    "[L1P]\na2=0.1\na1=0.5\n"
    "[alfa]\nalfa1=1\nalfa2=10\nalfastep=0.5\n"
    "[Model]\nfactor=10\ntfinite=10\n";

class SweepRequirementsTest : public EngineTest {
protected:
    SweepRequirementsTest() : EngineTest(kExample) {}

    /// The log of a sweep of the example with `section` appended to it.
    std::vector<std::string> SweepWith(const std::string& section) {
        WriteSettings(std::string(kExample) + section);
        log_.lines.clear();
        RecordedChart chart;
        engine_.RunSweep(chart);
        return log_.lines;
    }
};

TEST_F(SweepRequirementsTest, AddsOneLineAfterTheReportWhenRequirementsAreGiven) {
    struct Case {
        const char* name;
        std::string section;
        std::vector<SettingOverride> range;  // of alfa, to keep the sweep short
        std::string line;                    // after the report's last line
    };

    // From 4 to 5: the peak passes u0 at 5.
    const std::vector<SettingOverride> near_the_limit = {{"alfa1", "4"}, {"alfa2", "5.5"}};
    const Case cases[] = {
        {"the textbook margins",
         "[Margins]\ngain_db=6\nphase_deg=45\n",
         {},
         "Наименьшая ошибка с требуемыми запасами устойчивости при alfa=4.00000: e=0.77251 "
         "Ke=6.40000 b2=0.1093750000 b1=0.5937500000"},
        {"stability alone", "[Margins]\ngain_db=0\nplant_error=-5\n", near_the_limit,
         "Наименьшая ошибка с требуемыми запасами устойчивости при alfa=4.50000: e=0.68918 "
         "Ke=9.11250 b2=0.0932784677 b1=0.5569273233"},
        {"more plant error than any alfa tolerates", "[Margins]\nplant_error=99.5\n",
         near_the_limit,
         "Требуемые запасы устойчивости не выполнены ни при одном alfa, где max(u) не больше u0"},
    };
    std::optional<SweepReport> textbook;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine_.SetOverrides(c.range);
        std::vector<std::string> expected = SweepWith("");
        expected.push_back(c.line);
        EXPECT_EQ(SweepWith(c.section), expected);
        if (!textbook) {
            textbook = engine_.LastSweep();
        }
    }

    // What the report holds of the textbook margins.
    const SweepReport& report = *textbook;
    ASSERT_TRUE(report.requirements);
    ASSERT_TRUE(report.requirements->choice);
    EXPECT_EQ(report.requirements->choice->alfa, 4.0f);
    // The report's own optimum and coefficients stay what the rules make them.
    EXPECT_EQ(report.optimum, 5.0f);
    EXPECT_EQ(report.parameters.Ke, 12.5f);
    // At alfa 1 the gain margin is 2.6 dB and the phase margin 41°; from 4.5 on the phase margin
    // is below 45°.
    ASSERT_EQ(report.requirements->failing.size(), 2u);
    EXPECT_EQ(report.requirements->failing[0].from, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(report.requirements->failing[0].to, 1.25);
    EXPECT_EQ(report.requirements->failing[1].from, 4.25);
    EXPECT_EQ(report.requirements->failing[1].to, std::numeric_limits<double>::infinity());
}

TEST_F(SweepRequirementsTest, AddsNothingWithoutARequirementOrAReport) {
    // A refused sweep reports nothing, so it chooses nothing either.
    WriteSettings(std::string(kExample) + "[Margins]\ngain_db=6\n");
    engine_.SetOverrides({{"alfastep", "0"}});
    RecordedChart chart;
    engine_.RunSweep(chart);
    EXPECT_EQ(engine_.LastSweep().ending, Ending::kRefused);
    EXPECT_EQ(log_.lines.back(), "Шаг alfastep=0.00000 должен быть больше нуля");

    engine_.SetOverrides({});
    for (const char* section : {"", "[Margins]\n", "[Margins]\ngain_db=\nphase_deg=x\n"}) {
        SCOPED_TRACE(section);
        SweepWith(section);
        EXPECT_FALSE(engine_.LastSweep().requirements);
        EXPECT_EQ(log_.lines.back().rfind("Для оптимальной степени устойчивости", 0), 0u);
    }
}

}  // namespace
}  // namespace modal::testing
