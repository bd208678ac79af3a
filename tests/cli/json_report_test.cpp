/*
 * Runs the command-line program and holds its JSON report against what the same run wrote
 * elsewhere. A completed sweep is compared with its points file and its printed log. A table of
 * runs that complete, fail, are refused or have nothing to calculate then checks the exit status,
 * the kind of ending, the error output and which parts the report holds. The last test gives a
 * path where no report can be created. Reals are compared as floats, so equality is exact and no
 * tolerance is needed.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/settings/message_log.h"
#include "tests/cli/cli_fixture.h"

namespace modal::testing {
namespace {

/// Reads every real back as a float, as strtof does: the report promises that each one is the
/// stored float's shortest form.
using FloatJson = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t,
                                       std::uint64_t, float>;

using JsonReportTest = CliFixture;

/// A number of the report as the engine stored it.
float StoredFloat(const FloatJson& value) {
    return value.get<float>();
}

/// A number of the report as the log's formats take it.
double LogArgument(const FloatJson& value) {
    // The value stays a float until here and is widened only for the format. A report parsed into
    // doubles would hold 0.005 itself instead of the nearest float, about 0.00499999989, and a
    // value close to a rounding edge could then print another last digit than the log did.
    return static_cast<double>(StoredFloat(value));
}

TEST_F(JsonReportTest, WorkedSweepReadsBackAsItsPointsAndItsLog) {
    settings_.Write(WorkedSettingsWith({"u0=10"}));  // the peak crosses the limit at 5
    const TempFile csv;
    const TempFile json_file;
    const ProcessResult result = Run(
        {"sweep", "--settings", settings_.path(), "--csv", csv.path(), "--json", json_file.path()});
    ASSERT_EQ(result.status, 0);
    // The raw text is kept beside the parsed report because the checks at the end look at how
    // numbers are spelled, which parsing loses.
    const std::string text = json_file.Read();
    const FloatJson report = FloatJson::parse(text);
    const std::vector<std::string> log = Lines(result.out);

    EXPECT_EQ(report["command"], "sweep");
    EXPECT_EQ(report["ending"]["kind"], "completed");
    EXPECT_EQ(report["log"].get<std::vector<std::string>>(), log);

    // Every point, bit for bit as the points file has it (%.9g keeps every float).
    const std::vector<std::string> rows = Lines(csv.Read());
    const FloatJson& points = report["points"];
    // The points file has one header line, hence the minus one. This has to stop the test on a
    // mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(points.size(), rows.size() - 1);
    ASSERT_EQ(points.size(), 13u);
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(rows[i + 1]);
        float alfa = 0, e = 0, umax = 0, u0 = 0;
        // Reading with %g into a float rounds the same way as the parser does, so the comparisons
        // below can demand equality. The scan ends after the fourth value; a result of 4 means
        // that all four were converted.
        ASSERT_EQ(std::sscanf(rows[i + 1].c_str(), "%g,%g,%g,%g", &alfa, &e, &umax, &u0), 4);
        EXPECT_EQ(StoredFloat(points[i]["alfa"]), alfa);
        EXPECT_EQ(StoredFloat(points[i]["e"]), e);
        EXPECT_EQ(StoredFloat(points[i]["umax"]), umax);
        EXPECT_EQ(StoredFloat(points[i]["u0"]), u0);
    }

    // The minimum, the crossing and the optimum print as the log printed them.
    const FloatJson& minimum = report["minimum"];
    const FloatJson& crossing = report["limit_crossing"];
    const FloatJson& optimum = report["optimum"];
    const FloatJson& settings = report["settings"];
    // The checks below pick lines by position, so a log of another length must end the test before
    // any of them is indexed.
    ASSERT_EQ(log.size(), 12u);
    EXPECT_EQ(log[5], FormatLine("При alfa=%.3f max(u)=%.3f стал больше чем u0=%.3f",
                                 LogArgument(crossing["alfa"]), LogArgument(crossing["umax"]),
                                 LogArgument(settings["u0"])));
    EXPECT_EQ(log[6], FormatLine("Также при alfa=%.3f e=%.3f", LogArgument(crossing["alfa"]),
                                 LogArgument(crossing["e"])));
    EXPECT_EQ(log[7], FormatLine("Минимум e=%.5f достигнут при alfa=%.3f",
                                 LogArgument(minimum["e"]), LogArgument(minimum["alfa"])));
    EXPECT_EQ(log[10], FormatLine("Минимально возможная ошибка e(%.3f)=%.5f",
                                  LogArgument(optimum["alfa"]), LogArgument(optimum["e"])));
    EXPECT_EQ(log[11], FormatLine("Для оптимальной степени устойчивости alfaопт=%.5f Ke=%.5f "
                                  "b2=%.10f b1=%.10f",
                                  LogArgument(optimum["alfa"]), LogArgument(optimum["Ke"]),
                                  LogArgument(optimum["b2"]), LogArgument(optimum["b1"])));
    // The optimum and the minimum are different points here: the optimum is where the peak crosses
    // the limit, alfa 5 at index 8, while the lowest error comes later in the sweep, at index 11.
    EXPECT_EQ(StoredFloat(optimum["alfa"]), 5.0f);
    EXPECT_EQ(StoredFloat(points[8]["alfa"]), 5.0f);
    EXPECT_EQ(StoredFloat(optimum["e"]), StoredFloat(points[8]["e"]));
    EXPECT_EQ(StoredFloat(minimum["e"]), StoredFloat(points[11]["e"]));

    // Every field of the settings, dt included, in its shortest form.
    EXPECT_EQ(settings.size(), 14u);
    EXPECT_EQ(settings["factor"], 10);
    EXPECT_EQ(StoredFloat(settings["dt"]), 0.005f);
    // Parsed equality would also accept a longer spelling such as 0.00499999989, which reads back
    // as the same float. Searching the text proves the short form; the closing brace shows that no
    // digits follow.
    EXPECT_NE(text.find(R"("dt":0.005})"), std::string::npos);
    EXPECT_NE(text.find(R"("e":0.49583605})"), std::string::npos);
}

TEST_F(JsonReportTest, SaysHowTheCommandEnded) {
    struct Case {
        const char* name;
        std::vector<std::string> changes;
        std::vector<std::string> arguments;  // after the command's options
        int status;
        const char* kind;
        const char* text;  // the refusal's line or the message; "" for none
        bool settings_read;
    };

    // The two overflow cases differ in where the fault arises. 3e38 still fits a float, whose
    // largest value is about 3.4e38, so the settings are read and a run overflows; 1e39 does not
    // fit, so reading the settings already fails.
    const Case cases[] = {
        {"sweep, a fault in a run",
         {"x1=3e38", "alfa1=6.5"},
         {"sweep"},
         1,
         "fault",
         "Floating point overflow.",
         true},
        {"sweep, a fault in the settings",
         {"x1=1e39"},
         {"sweep"},
         1,
         "fault",
         "Floating point overflow.",
         false},
        {"sweep, refused",
         {"alfastep=0"},
         {"sweep"},
         1,
         "refused",
         "Шаг alfastep=0.00000 должен быть больше нуля",
         true},
        {"sweep, no run", {"alfa1=10", "alfa2=1"}, {"sweep"}, 0, "no_run_completed", "", true},
        {"params", {}, {"params", "2"}, 0, "completed", "", true},
        {"params, not a number",
         {},
         {"params", "two"},
         1,
         "not_a_number",
         "Надо указать степень устойчивости",
         true},
        {"params, a fault",
         {},
         {"params", "0"},
         1,
         "fault",
         "Floating point division by zero.",
         true},
        {"run, refused",
         {"part=-0.05"},
         {"run", "2"},
         1,
         "refused",
         "Шаг интегрирования dt=-0.0050 сек должен быть больше нуля",
         true},
        {"run, not a number",
         {},
         {"run", "two"},
         1,
         "not_a_number",
         "Надо указать степень устойчивости",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.Write(WorkedSettingsWith(c.changes));
        const TempFile json_file;
        // The command comes first, then the options, then whatever the case adds after its
        // command, such as the "2" of params.
        std::vector<std::string> arguments = {c.arguments.front(), "--settings", settings_.path(),
                                              "--json", json_file.path()};
        arguments.insert(arguments.end(), c.arguments.begin() + 1, c.arguments.end());
        const ProcessResult result = Run(arguments);
        EXPECT_EQ(result.status, c.status);
        const FloatJson report = FloatJson::parse(json_file.Read());
        EXPECT_EQ(report["command"], c.arguments.front());
        EXPECT_EQ(report["ending"]["kind"], c.kind);
        const std::string text = c.text;
        // Building a std::string makes this compare characters; two const char pointers would
        // compare addresses.
        if (c.kind == std::string("refused")) {
            EXPECT_EQ(report["ending"]["line"], text);
            EXPECT_TRUE(result.out.ends_with(text + "\n"));
        } else if (!text.empty()) {
            EXPECT_EQ(report["ending"]["message"], text);
            // A sweep says first where the fault cut it short.
            if (c.arguments.front() == std::string("sweep")) {
                // The first line ends with the message without its full stop and the second is the
                // message itself, so "Floating point overflow." appears as ": Floating point
                // overflow", then in full.
                EXPECT_TRUE(result.err.ends_with(": " + text.substr(0, text.size() - 1) + "\n" +
                                                 text + "\n"))
                    << result.err;
                EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2);
            } else {
                EXPECT_EQ(result.err, text + "\n");
            }
        } else {
            EXPECT_FALSE(report["ending"].contains("message"));
        }
        EXPECT_EQ(report["settings"].is_object(), c.settings_read);
        EXPECT_EQ(report["log"].get<std::vector<std::string>>(), Lines(result.out));
        if (c.arguments.front() == "sweep") {
            // Points are drawn only by a run that completed; the optimum needs the report.
            const bool completed = c.kind == std::string("completed");
            EXPECT_EQ(report["optimum"].is_null(), !completed);
            // The bool converts to 1 or 0: one point was drawn before the run that faulted, and
            // the other sweeps of the table drew none.
            EXPECT_EQ(report["points"].size(), c.name == std::string("sweep, a fault in a run"));
        }
        if (c.arguments.front() == "params") {
            const bool calculated = c.kind == std::string("completed");
            // The report is const, and indexing a const json object needs the key to exist, so its
            // presence is settled before the values are read.
            EXPECT_EQ(report.contains("parameters"), calculated);
            if (calculated) {
                EXPECT_EQ(StoredFloat(report["parameters"]["Ke"]), 0.8f);
                EXPECT_EQ(StoredFloat(report["alfa"]), 2.0f);
            }
        }
    }
}

TEST_F(JsonReportTest, SaysWhenItCannotWriteTheReport) {
    for (const char* command : {"sweep", "params", "run"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> arguments = {command, "--settings", settings_.path(), "--json",
                                              "/nonexistent-folder/report.json"};
        // A sweep takes its range from the settings, while params and run need a value of alfa on
        // the command line.
        if (command != std::string("sweep")) {
            arguments.emplace_back("2");
        }
        const ProcessResult result = Run(arguments);
        EXPECT_EQ(result.status, 1);
        // Only the start is compared, which leaves the wording of the reason after the colon open.
        EXPECT_TRUE(result.err.starts_with("Cannot write /nonexistent-folder/report.json: "));
    }
}

}  // namespace
}  // namespace modal::testing
