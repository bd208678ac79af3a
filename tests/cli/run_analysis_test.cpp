// The analysis run adds beside its summary: the step figures and the sampled loop's stability,
// on standard output and in --json.
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/cli_fixture.h"

namespace modal::testing {
namespace {

using RunAnalysisTest = CliFixture;

// Runs one stable and one diverging alfa and checks the printed line against the JSON report. A ρ
// below 1 goes with a stable loop and one above 1 with an unstable loop; the diverged run still
// has status 0 and a stability result.
TEST_F(RunAnalysisTest, SaysTheFiguresAndTheStabilityAfterTheSummary) {
    struct Case {
        const char* alfa;
        const char* line;
        double rho;
        std::vector<const char*> defined;  // the metrics that are not null
    };

    const Case cases[] = {
        {"5",
         "Анализ: перерегулирование 0.001 %, время нарастания 0.895 сек, время регулирования "
         "(2 %) 1.645 сек, установившаяся ошибка 0.00000; ρ=0.8480: замкнутая система устойчива",
         0.8480,
         {"overshoot_percent", "peak_time", "rise_time", "settling_time", "steady_state_error",
          "umax", "umax_time"}},
        // Diverged: only the peak of u and its time are defined.
        {"7.5",
         "Анализ: перерегулирование —, время нарастания —, время регулирования (2 %) —, "
         "установившаяся ошибка —; ρ=1.0527: замкнутая система неустойчива",
         1.0527,
         {"umax", "umax_time"}},
    };
    settings_.Write(WorkedSettingsWith({"u0=10"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alfa);
        const TempFile json;
        const ProcessResult result =
            Run({"run", "--settings", settings_.path(), "--json", json.path(), c.alfa});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        const std::vector<std::string> lines = Lines(result.out);
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[5], c.line);

        // Read in double: the analysis is not made of floats.
        const auto report = nlohmann::ordered_json::parse(json.Read());
        const auto& metrics = report.at("metrics");
        std::vector<std::string> keys;
        std::vector<std::string> defined;
        // Keys and defined values are gathered apart, because a metric without a value stays in
        // the report as null instead of being left out.
        for (const auto& [key, value] : metrics.items()) {
            keys.push_back(key);
            if (!value.is_null()) {
                defined.push_back(key);
            }
        }
        // ordered_json hands the keys over in the order of the file, so this checks their order
        // too. Plain json would sort them and hide a difference.
        EXPECT_EQ(keys, (std::vector<std::string>{"overshoot_percent", "peak_time", "rise_time",
                                                  "settling_time", "steady_state_error", "umax",
                                                  "umax_time"}));
        EXPECT_EQ(defined, std::vector<std::string>(c.defined.begin(), c.defined.end()));
        // The stored float, widened.
        EXPECT_EQ(metrics.at("umax").get<float>(), report.at("run").at("umax").get<float>());

        const auto& stability = report.at("stability");
        // The expected radii are rounded to four decimals, an error of up to 0.00005, which the
        // tolerance covers.
        EXPECT_NEAR(stability.at("rho").get<double>(), c.rho, 1e-4);
        const auto& poles = stability.at("poles");
        ASSERT_EQ(poles.size(), 6u);
        // Largest modulus first, and the first is the radius.
        double previous = 1e300;
        for (const auto& pole : poles) {
            // Each pole is a pair of real and imaginary parts, and hypot gives its modulus.
            ASSERT_EQ(pole.size(), 2u);
            const double modulus = std::hypot(pole[0].get<double>(), pole[1].get<double>());
            // The slack lets a conjugate pair, whose moduli may differ by a rounding error, stand
            // in either order. The huge starting value lets the first pole pass.
            EXPECT_LE(modulus, previous * (1 + 1e-12));
            previous = modulus;
        }
        EXPECT_NEAR(std::hypot(poles[0][0].get<double>(), poles[0][1].get<double>()),
                    stability.at("rho").get<double>(), 1e-12);
    }
}

// "abc" is no number, so no step is taken and the status is 1. The report is still written with
// its metrics and stability sections, so a reader can look them up without first asking whether a
// run took place.
TEST_F(RunAnalysisTest, LeavesTheAnalysisEmptyWhenNothingRan) {
    const TempFile json;
    const ProcessResult result =
        Run({"run", "--settings", settings_.path(), "--json", json.path(), "abc"});
    EXPECT_EQ(result.status, 1);
    const auto report = nlohmann::ordered_json::parse(json.Read());
    for (const auto& [key, value] : report.at("metrics").items()) {
        EXPECT_TRUE(value.is_null()) << key;
    }
    // Compared as text, so the test also fixes the order of the two keys and that the poles are an
    // empty list, not null.
    EXPECT_EQ(report.at("stability").dump(), R"({"rho":null,"poles":[]})");
}

}  // namespace
}  // namespace modal::testing
