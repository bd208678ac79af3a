// The analysis beside the numbers: run's step figures and sampled loop's stability, on standard
// output and in --json, and the spectral radius of each point of a sweep's --json.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/cli_fixture.h"

namespace modal::testing {
namespace {

using AnalysisOutputTest = CliFixture;

// Runs one alfa for each kind of outcome, two that settle, one that completes without settling and
// one that diverges, and checks both the text lines and the JSON report of the same run. The exit
// status stays 0 in all four: an unstable loop is a result, not a failure.
TEST_F(AnalysisOutputTest, SaysTheFiguresAndTheStabilityAfterTheSummary) {
    struct Case {
        const char* alfa;
        const char* line;
        // The text and the JSON are both held to this radius. For a sampled loop the limit of
        // stability is 1.
        double rho;
        std::vector<const char*> defined;  // the metrics that are not null
        const char* margins_line;
        std::vector<const char*> margins_defined;  // the margins that are not null
    };

    // The delay margin follows from the phase margin and its frequency as phase / (360 · f): 32.7
    // / (360 · 1.866) = 0.049 s for alfa=5 and 85.8 / (360 · 0.654) = 0.364 s for alfa=3. The
    // three figures of a case therefore have to be changed together.
    const Case cases[] = {
        {"5",
         "Анализ: перерегулирование 0.001 %, время нарастания 0.895 сек, время регулирования "
         "(2 %) 1.645 сек, установившаяся ошибка 0.00000; ρ=0.8480: замкнутая система устойчива",
         0.8480,
         {"overshoot_percent", "peak_time", "rise_time", "settling_time", "steady_state_error",
          "umax", "umax_time"},
         "Запасы устойчивости: по усилению +5.1 дБ / —, по фазе 32.7° на частоте 1.866 Гц, по "
         "запаздыванию 0.049 сек, допустимая погрешность объекта ±28.4 %",
         {"gain_upper_db", "phase_deg", "crossover_hz", "delay_s", "plant_error_percent",
          "worst_plant"}},
        // 1 - x rounds to zero from below: it reads unsigned.
        {"3",
         "Анализ: перерегулирование 0.001 %, время нарастания 1.420 сек, время регулирования "
         "(2 %) 2.580 сек, установившаяся ошибка 0.00000; ρ=0.8962: замкнутая система устойчива",
         0.8962,
         {"overshoot_percent", "peak_time", "rise_time", "settling_time", "steady_state_error",
          "umax", "umax_time"},
         "Запасы устойчивости: по усилению +14.3 дБ / —, по фазе 85.8° на частоте 0.654 Гц, по "
         "запаздыванию 0.364 сек, допустимая погрешность объекта ±66.6 %",
         {"gain_upper_db", "phase_deg", "crossover_hz", "delay_s", "plant_error_percent",
          "worst_plant"}},
        // Completed, but ρ >= 1: what the response's end decides is undefined, what the
        // simulated time saw stays.
        {"7",
         "Анализ: процесс не устанавливается (ρ ≥ 1): перерегулирование за время расчета "
         "20.459 %, время нарастания 0.735 сек, время регулирования (2 %) —, установившаяся "
         "ошибка —; ρ=1.0060: замкнутая система неустойчива",
         1.0060,
         {"overshoot_percent", "peak_time", "rise_time", "umax", "umax_time"},
         "Запасы устойчивости: замкнутая система неустойчива, запасов нет",
         {"plant_error_percent"}},
        // Diverged: only the peak of u and its time are defined.
        {"7.5",
         "Анализ: процесс не устанавливается (ρ ≥ 1): перерегулирование за время расчета —, "
         "время нарастания —, время регулирования (2 %) —, установившаяся ошибка —; "
         "ρ=1.0527: замкнутая система неустойчива",
         1.0527,
         {"umax", "umax_time"},
         "Запасы устойчивости: замкнутая система неустойчива, запасов нет",
         {"plant_error_percent"}},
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
        // Four lines of echoed settings and one summary line come before the analysis, hence the
        // indexes 5 and 6. ASSERT, since the indexing below needs the lines to exist.
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_EQ(lines[5], c.line);
        EXPECT_EQ(lines[6], c.margins_line);

        // Read in double: the analysis is not made of floats.
        const auto report = nlohmann::ordered_json::parse(json.Read());
        const auto& metrics = report.at("metrics");
        // ordered_json keeps the keys as they were written, so this compares their order as well
        // as their names; the default json type would sort them.
        std::vector<std::string> keys;
        std::vector<std::string> defined;
        for (const auto& [key, value] : metrics.items()) {
            keys.push_back(key);
            // An undefined metric is written as null under its key, not left out, so a reader
            // finds the same seven keys for a settled and a diverged run.
            if (!value.is_null()) {
                defined.push_back(key);
            }
        }
        EXPECT_EQ(keys, (std::vector<std::string>{"overshoot_percent", "peak_time", "rise_time",
                                                  "settling_time", "steady_state_error", "umax",
                                                  "umax_time"}));
        EXPECT_EQ(defined, std::vector<std::string>(c.defined.begin(), c.defined.end()));
        // The stored float, widened.
        EXPECT_EQ(metrics.at("umax").get<float>(), report.at("run").at("umax").get<float>());

        const auto& stability = report.at("stability");
        EXPECT_NEAR(stability.at("rho").get<double>(), c.rho, 1e-4);
        const auto& poles = stability.at("poles");
        ASSERT_EQ(poles.size(), 6u);
        // Largest modulus first, and the first is the radius.
        double previous = 1e300;
        // A pole is a pair of real and imaginary part, so hypot gives its modulus. The start value
        // of 1e300 lets the first pole pass, and the 1e-12 slack lets poles of equal modulus, such
        // as a conjugate pair, differ by rounding.
        for (const auto& pole : poles) {
            ASSERT_EQ(pole.size(), 2u);
            const double modulus = std::hypot(pole[0].get<double>(), pole[1].get<double>());
            EXPECT_LE(modulus, previous * (1 + 1e-12));
            previous = modulus;
        }
        EXPECT_NEAR(std::hypot(poles[0][0].get<double>(), poles[0][1].get<double>()),
                    stability.at("rho").get<double>(), 1e-12);

        const auto& margins = report.at("margins");
        std::vector<std::string> margin_keys;
        std::vector<std::string> margins_defined;
        for (const auto& [key, value] : margins.items()) {
            margin_keys.push_back(key);
            if (!value.is_null()) {
                margins_defined.push_back(key);
            }
        }
        EXPECT_EQ(margin_keys, (std::vector<std::string>{"gain_upper_db", "gain_lower_db",
                                                         "phase_deg", "crossover_hz", "delay_s",
                                                         "plant_error_percent", "worst_plant"}));
        EXPECT_EQ(margins_defined,
                  std::vector<std::string>(c.margins_defined.begin(), c.margins_defined.end()));
        if (margins.at("worst_plant").is_object()) {
            EXPECT_EQ(margins.at("worst_plant").size(), 3u);
        }

        // Ascending to the Nyquist frequency, with the crossovers themselves among the points.
        const auto& response = report.at("frequency_response");
        ASSERT_GE(response.size(), 200u);
        // Starting from 0 with a strict comparison excludes a point at 0 Hz, where an integrator's
        // gain is infinite, and a frequency listed twice, as could happen where a crossover falls
        // on a grid point.
        double previous_hz = 0.0;
        for (const auto& point : response) {
            ASSERT_EQ(point.size(), 3u);
            EXPECT_GT(point.at("hz").get<double>(), previous_hz);
            previous_hz = point.at("hz").get<double>();
        }
        // 0.05 is the worked sampling period, part, which makes the last point 10 Hz. The
        // integration step dt is ten times shorter and does not set this limit.
        EXPECT_NEAR(previous_hz, 1.0 / (2 * 0.05), 1e-6);
        if (margins.at("crossover_hz").is_number()) {
            const double crossover = margins.at("crossover_hz").get<double>();
            // Exact equality works because the same double is written in both places and parses
            // back to the same value; the search fails if the response was sampled only near the
            // crossover. The word template is needed since the point's type depends on the
            // lambda's auto parameter.
            const auto at_crossover =
                std::find_if(response.begin(), response.end(), [&](const auto& point) {
                    return point.at("hz").template get<double>() == crossover;
                });
            ASSERT_NE(at_crossover, response.end());
            // A magnitude of 1 is 0 dB, which defines this crossover. For alfa=5 the phase there
            // is 32.7 - 180 = -147.3 degrees.
            EXPECT_NEAR(at_crossover->at("magnitude_db").get<double>(), 0.0, 1e-9);
            // Bode's -180° line, with the phase unwrapped from an integrator's -90°.
            EXPECT_NEAR(at_crossover->at("phase_deg").get<double>(),
                        margins.at("phase_deg").get<double>() - 180.0, 1e-9);
            // At the lowest frequency the integrator dominates, so a start near -90 shows that the
            // unwrapping began on the right branch; a start at 270 would shift the entire curve by
            // 360 degrees.
            EXPECT_NEAR(response[0].at("phase_deg").get<double>(), -90.0, 1.0);
        }
    }
}

// An alfa that is not a number fails with status 1, yet the report is still written, with its keys
// present and their values null or empty. A reader can parse a failed run's report by the same
// layout.
TEST_F(AnalysisOutputTest, LeavesTheAnalysisEmptyWhenNothingRan) {
    const TempFile json;
    const ProcessResult result =
        Run({"run", "--settings", settings_.path(), "--json", json.path(), "abc"});
    EXPECT_EQ(result.status, 1);
    const auto report = nlohmann::ordered_json::parse(json.Read());
    for (const auto& [key, value] : report.at("metrics").items()) {
        EXPECT_TRUE(value.is_null()) << key;
    }
    EXPECT_EQ(report.at("stability").dump(), R"({"rho":null,"poles":[]})");
    EXPECT_EQ(report.at("margins").dump(),
              R"({"gain_upper_db":null,"gain_lower_db":null,"phase_deg":null,)"
              R"("crossover_hz":null,"delay_s":null,"plant_error_percent":null,)"
              R"("worst_plant":null})");
    EXPECT_EQ(report.at("frequency_response").dump(), "[]");
}

const std::vector<std::string> kMarginsKeys = {
    "gain_upper_db", "gain_lower_db",       "phase_deg",  "crossover_hz",
    "delay_s",       "plant_error_percent", "worst_plant"};

// The plant error is 0.0 rather than null: an unstable loop tolerates no error in the plant, and
// that is a defined answer.
constexpr const char* kUnstableMargins =
    R"({"gain_upper_db":null,"gain_lower_db":null,"phase_deg":null,"crossover_hz":null,)"
    R"("delay_s":null,"plant_error_percent":0.0,"worst_plant":null})";

TEST_F(AnalysisOutputTest, GivesEachPointOfASweepItsRadiusAndTheSweepItsStability) {
    struct Case {
        const char* name;
        std::vector<std::string> changes;
        std::vector<double> rho;  // every drawn point's, to 4 digits
        // JSON text rather than a number, so that one comparison against dump() covers both a
        // value such as 7.0 and null.
        const char* first_unstable;
        // In these cases it is present only where a stable point is followed by an unstable one:
        // 6.936 lies between 6.5 (0.9583) and 7.0 (1.0060).
        std::optional<double> boundary;
        const char* best_damped;
        const char* most_robust;
    };

    // A sweep leaves out alfa2 itself: alfa2=3 gives the four points 1, 1.5, 2 and 2.5. The best
    // damped point has the smallest radius, 0.8480 at 5.0 in the worked example, and it is named
    // even when the only point is unstable, while the most robust is then null.
    const Case cases[] = {
        {"the worked example",
         {"u0=10"},
         {0.9709, 0.9496, 0.9289, 0.9112, 0.8962, 0.8829, 0.8706, 0.8590, 0.8480, 0.8589, 0.9094,
          0.9583, 1.0060},
         "7.0",
         6.936,
         "5.0",
         "2.0"},
        {"stable everywhere",
         {"u0=10", "alfa2=3"},
         {0.9709, 0.9496, 0.9289, 0.9112},
         "null",
         std::nullopt,
         "2.5",
         "2.0"},
        {"unstable from the first point",
         {"u0=10", "alfa1=7"},
         {1.0060},
         "7.0",
         std::nullopt,
         "7.0",
         "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.Write(WorkedSettingsWith(c.changes));
        const TempFile json;
        const ProcessResult result =
            Run({"sweep", "--settings", settings_.path(), "--json", json.path()});
        EXPECT_EQ(result.status, 0);
        const auto report = nlohmann::ordered_json::parse(json.Read());
        const auto& points = report.at("points");
        ASSERT_EQ(points.size(), c.rho.size());
        for (std::size_t i = 0; i < c.rho.size(); ++i) {
            EXPECT_NEAR(points[i].at("rho").get<double>(), c.rho[i], 5e-5) << i;
            // The margins of a run's report, with its keys; an unstable loop has none.
            const auto& margins = points[i].at("margins");
            std::vector<std::string> keys;
            for (const auto& [key, value] : margins.items()) {
                keys.push_back(key);
            }
            EXPECT_EQ(keys, kMarginsKeys) << i;
            if (c.rho[i] >= 1.0) {
                EXPECT_EQ(margins.dump(), kUnstableMargins) << i;
            } else {
                EXPECT_GT(margins.at("plant_error_percent").get<double>(), 0.0) << i;
                EXPECT_TRUE(margins.at("gain_upper_db").is_number()) << i;
            }
        }
        const auto& stability = report.at("stability");
        EXPECT_EQ(stability.at("first_unstable").dump(), c.first_unstable);
        EXPECT_EQ(stability.at("best_damped").dump(), c.best_damped);
        EXPECT_EQ(stability.at("most_robust").dump(), c.most_robust);
        if (c.boundary) {
            EXPECT_NEAR(stability.at("boundary").get<double>(), *c.boundary, 5e-4);
        } else {
            EXPECT_TRUE(stability.at("boundary").is_null());
        }
    }
}

TEST_F(AnalysisOutputTest, WritesTheSameMarginsWhoeverWorksThemOut) {
    // The workers work out the margins beside the runs, in batches that depend on their number;
    // the report must not.
    settings_.Write(WorkedSettingsWith({"u0=10", "alfa1=4", "alfa2=7", "alfastep=0.25"}));
    std::vector<std::string> reports;
    // The range holds twelve points, 4.00 to 6.75, which two workers can share evenly and five
    // cannot.
    for (const char* jobs : {"1", "2", "5"}) {
        const TempFile json;
        ASSERT_EQ(
            Run({"sweep", "--settings", settings_.path(), "--jobs", jobs, "--json", json.path()})
                .status,
            0);
        reports.push_back(json.Read());
    }
    // Without this the comparisons below would also pass for three reports that all lack margins.
    EXPECT_NE(reports[0].find(R"("margins":{"gain_upper_db":)"), std::string::npos);
    EXPECT_EQ(reports[1], reports[0]);
    EXPECT_EQ(reports[2], reports[0]);
}

TEST_F(AnalysisOutputTest, GivesEveryPointItsMarginsWithOrWithoutTheOldSwitch) {
    // A point's own figures keep their text and order; the analysis follows them. --margins,
    // which earlier scripts pass, changes nothing.
    std::vector<std::string> reports;
    for (const bool with_switch : {false, true}) {
        const TempFile json;
        std::vector<std::string> arguments = {"sweep", "--settings", settings_.path(), "--json",
                                              json.path()};
        if (with_switch) {
            arguments.emplace_back("--margins");
        }
        ASSERT_EQ(Run(arguments).status, 0);
        reports.push_back(json.Read());
    }
    // The first report, made without the switch, is checked for content; the second only has to
    // equal it.
    const std::string& text = reports[0];
    EXPECT_NE(text.find(R"({"alfa":1.0,"e":)"), std::string::npos);
    EXPECT_NE(text.find(R"(,"u0":1000.0,"rho":0.97)"), std::string::npos);
    EXPECT_NE(text.find(R"("rho":0.9708668972566383,"margins":{"gain_upper_db":2.55908938)"),
              std::string::npos);
    // This sweep ends at 7.5, where the run diverges and is not among the points, so its radius of
    // 1.0527 is reported apart from them as stop_rho.
    EXPECT_NE(text.find(R"("best_damped":5.0,"most_robust":2.0,"stop_rho":1.0527006434581636})"),
              std::string::npos);
    EXPECT_EQ(reports[1], reports[0]);
}

}  // namespace
}  // namespace modal::testing
