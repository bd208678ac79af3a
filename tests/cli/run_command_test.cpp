/*
 * Starts the run command as a process on the worked settings, some of them changed, and compares
 * its exit status, its two output streams and the files it writes. Status 0 covers a completed run
 * and also one cut short by divergence or a stalled clock; status 1 covers refused input or
 * settings and arithmetic faults. The CSV rows and the JSON history come from the same steps, so
 * several tests check one against the other. Tests that need other settings write them before the
 * run; the rest use the fixture's settings as they are.
 */
#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/cli_fixture.h"

namespace modal::testing {
namespace {

using RunCommandTest = CliFixture;

// Takes what follows the last comma. Parsing to float gives back the very value written, since
// nine significant digits are enough to identify a float.
float LastColumn(const std::string& row) {
    return std::strtof(row.substr(row.rfind(',') + 1).c_str(), nullptr);
}

TEST_F(RunCommandTest, SumsUpHowTheRunWent) {
    struct Case {
        const char* name;
        std::vector<std::string> changes;
        const char* alfa;
        int status;
        const char* last_line;  // after the echo; empty when the echo is all
        const char* err;
    };

    // In the stalled case dt is about 4.77e-8 s, while floats just above 1 lie 1.19e-7 apart.
    // Adding less than half that gap rounds back to 1, so t stops there. The overflow cases sit
    // around the float limit of about 3.4e38: 1e39 is itself too large, while x1=3e38 still fits
    // and it is the error index that overflows.
    const Case cases[] = {
        {"completed",
         {},
         "2",
         0,
         "Переходный процесс при alfa=2.00000 Ke=0.80000 b2=0.12500 b1=0.25000 e=1.52308 "
         "max|u|=0.80000 шагов 2000: расчет завершен",
         ""},
        {"diverged",
         {},
         "7.5",
         0,
         "Переходный процесс при alfa=7.50000 Ke=42.18750 b2=0.04148 b1=0.37630 "
         "max|u|=9365.15430 шагов 1073: расчет прерван на шаге 1073, интеграл ошибки больше 10",
         ""},
        // ρ < 1: the loop settles, but too slowly for the error integral.
        {"stable but slow",
         {"tfinite=100"},
         "0.3",
         0,
         "Переходный процесс при alfa=0.30000 Ke=0.00270 b2=-151.85184 b1=-360.37033 "
         "max|u|=0.07011 шагов 2871: расчет прерван на шаге 2871, контур устойчив, но медленный: "
         "интеграл ошибки превысил 10",
         ""},
        {"negative, so unstable",
         {},
         "-2",
         0,
         "Переходный процесс при alfa=-2.00000 Ke=-0.80000 b2=1.37500 b1=-0.25000 "
         "max|u|=28.50183 шагов 413: расчет прерван на шаге 413, интеграл ошибки больше 10",
         ""},
        // 0.05 / 2^20 is lost beside t = 1 s.
        {"clock stalled",
         {"factor=1048576"},
         "1",
         0,
         "Переходный процесс при alfa=1.00000 Ke=0.10000 b2=-2.00000 b1=-7.00000 "
         "max|u|=0.21943 шагов 18874368: время t=1.00 сек перестало расти на шаге 18874368",
         // Said whether or not a file takes the history.
         "The time history keeps the first 1000000 of 18874368 steps\n"},
        {"not a number", {}, "abc", 1, "", "Надо указать степень устойчивости\n"},
        {"nothing typed", {}, "", 1, "", "Надо указать степень устойчивости\n"},
        {"beyond float", {}, "1e39", 1, "", "Floating point overflow.\n"},
        {"zero", {}, "0", 1, "", "Floating point division by zero.\n"},
        {"an error index beyond float", {"x1=3e38"}, "2", 1, "", "Floating point overflow.\n"},
        {"backward clock",
         {"part=-0.05"},
         "2",
         1,
         "Шаг интегрирования dt=-0.0050 сек должен быть больше нуля",
         "Шаг интегрирования dt=-0.0050 сек должен быть больше нуля\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.Write(WorkedSettingsWith(c.changes));
        // The -- ends the options, so that "-2" is read as the value of alfa and not as an option.
        const ProcessResult result = Run({"run", "--settings", settings_.path(), "--", c.alfa});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        const std::vector<std::string> lines = Lines(result.out);
        // A run that went ahead is followed by its analysis.
        const bool ran = c.status == 0;
        const bool summed_up = !std::string(c.last_line).empty();
        // The echo takes 4 lines. A run adds its summary, the analysis and the stability margins,
        // 7 in all; refused settings add just the refusal, 5; a bad alfa adds nothing.
        ASSERT_EQ(lines.size(), summed_up ? (ran ? 7u : 5u) : 4u);
        // Changed settings change the echo as well, so it is compared only for the unchanged ones.
        if (c.changes.empty()) {
            EXPECT_TRUE(result.out.starts_with(kWorkedEchoLines));
        }
        // When no summary is expected, the last echo line is compared with itself and the count
        // above is the real check.
        EXPECT_EQ(lines.at(summed_up ? 4 : 3), summed_up ? c.last_line : lines[3]);
        if (ran) {
            EXPECT_TRUE(lines[5].starts_with("Анализ: ")) << lines[5];
            EXPECT_TRUE(lines.back().starts_with("Запасы устойчивости")) << lines.back();
        }
    }
}

// Under the Russian locale the decimal sign is a comma, in the settings file as well as on the
// command line. The same alfa typed with a point is then refused as not being a number.
TEST_F(RunCommandTest, ReadsAlfaByTheLocale) {
    const std::vector<std::string> russian = {"LC_ALL=ru_RU.UTF-8"};
    settings_.Write(WorkedSettingsWith({"part=0,05", "a2=0,1", "a1=0,5", "alfastep=0,5"}));
    const ProcessResult comma = Run({"run", "--settings", settings_.path(), "6,5"}, russian);
    EXPECT_EQ(comma.status, 0);
    EXPECT_NE(comma.out.find("e=0.49584 max|u|=27.94963 шагов 2000: расчет завершен\n"),
              std::string::npos);
    const ProcessResult point = Run({"run", "--settings", settings_.path(), "6.5"}, russian);
    EXPECT_EQ(point.status, 1);
    EXPECT_EQ(point.err, "Надо указать степень устойчивости\n");
}

TEST_F(RunCommandTest, WritesEveryStepAndTheSweepsErrorIndex) {
    // The sweep's e for 2, as its points file has it.
    const TempFile points;
    ASSERT_EQ(Run({"sweep", "--settings", settings_.path(), "--csv", points.path()}).status, 0);
    const std::vector<std::string> point_rows = Lines(points.Read());
    // Row 0 is the header and row 3 the third point. The prefix check makes sure that this point
    // is alfa 2 before its e is used.
    ASSERT_GE(point_rows.size(), 3u);
    ASSERT_TRUE(point_rows[3].starts_with("2,"));
    // Skips "2,"; strtof then stops at the comma after e.
    const float swept_e = std::strtof(point_rows[3].substr(2).c_str(), nullptr);

    struct Case {
        const char* alfa;
        std::size_t steps;
        std::size_t updates;
    };

    // At 0.005 s a step, 2000 steps make 10 s. An update at each tenth step gives 200 of them;
    // 1073 steps give 107, the last three steps falling short of another.
    for (const Case& c : {Case{"2", 2000, 200}, Case{"7.5", 1073, 107}}) {
        SCOPED_TRACE(c.alfa);
        const TempFile csv;
        const TempFile json_file;
        const ProcessResult result = Run({"run", "--settings", settings_.path(), "--csv",
                                          csv.path(), "--json", json_file.path(), c.alfa});
        ASSERT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");

        const std::vector<std::string> rows = Lines(csv.Read());
        ASSERT_EQ(rows.size(), c.steps + 1);
        EXPECT_EQ(rows.front(), "t,x,x_d,x_dd,u,s");
        // A row holds the state at the end of its step, so the first t is one dt and not 0. With x
        // still 0 and x1 = 1, the error integral s has grown by 1 × 0.005.
        EXPECT_EQ(rows[1], "0.00499999989,0,0,0,0,0.00499999989");

        const auto report = nlohmann::json::parse(json_file.Read());
        const auto& history = report["history"];
        EXPECT_EQ(report["run"]["steps"], c.steps);
        EXPECT_EQ(history["truncated"], false);
        EXPECT_EQ(history["update_steps"].size(), c.updates);
        // Steps are numbered from 1, so the first update falls on step 10.
        EXPECT_EQ(history["update_steps"][0], 10);
        for (const char* column : {"t", "x", "x_d", "x_dd", "u", "s"}) {
            EXPECT_EQ(history[column].size(), c.steps) << column;
        }
        // The file's last s and the report's agree with each other, and, for a completed run
        // (x1 = 1), with the sweep's e to the last bit.
        const float s = LastColumn(rows.back());
        EXPECT_EQ(history["s"].back().get<float>(), s);
        if (report["run"]["status"] == "completed") {
            EXPECT_EQ(report["run"]["e"].get<float>(), swept_e);
            EXPECT_EQ(s, swept_e);
        } else {
            EXPECT_EQ(report["run"]["status"], "diverged");
            EXPECT_TRUE(report["run"]["e"].is_null());
            // The run broke off because the error integral passed 10, so the last s lies above
            // that limit, and the report gives null for e instead of this partial value.
            EXPECT_GT(s, 10.0f);
        }
    }
}

TEST_F(RunCommandTest, WritesTheFirstStepsOfALongRunAndMeasuresItWhole) {
    // Some 1.01 million steps: more than a history keeps.
    settings_.Write(WorkedSettingsWith({"tfinite=5000"}));
    const TempFile csv;
    const TempFile json_file;
    const ProcessResult result = Run({"run", "--settings", settings_.path(), "--csv", csv.path(),
                                      "--json", json_file.path(), "5"});
    ASSERT_EQ(result.status, 0);
    // The note goes to standard error while the status stays 0: a shortened history is not a
    // failure.
    EXPECT_EQ(result.err, "The time history keeps the first 1000000 of 1013802 steps\n");
    // The figures that need the run's end are there.
    EXPECT_NE(result.out.find("время регулирования (2 %) 1.645 сек, установившаяся ошибка 0.00000"),
              std::string::npos);
    const std::string rows = csv.Read();
    // One newline for the header and one for each of the 1,000,000 rows kept.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1'000'001);

    const auto report = nlohmann::json::parse(json_file.Read());
    EXPECT_EQ(report["history"]["truncated"], true);
    EXPECT_EQ(report["history"]["x"].size(), 1'000'000u);
    // 5000 / 0.005 would be 1,000,000 steps, but t is a float sum. From t = 2048 on, floats are
    // 1/4096 s apart or more, and 0.005 s is rounded down to 20/4096, about 0.00488 s, so the run
    // needs 13,802 steps more. A change in how t is summed would change this count.
    EXPECT_EQ(report["run"]["steps"], 1013802);
    // A completed run's last step ends at tfinite or just past it.
    EXPECT_GE(report["run"]["t"].get<float>(), 5000.0f);
    // The overshoot is less than one step of about 0.005 s, so 0.01 s is a sufficient margin.
    EXPECT_LT(report["run"]["t"].get<float>(), 5000.01f);
    EXPECT_FALSE(report["metrics"]["settling_time"].is_null());

    // Truncation is said without a file too.
    const ProcessResult bare = Run({"run", "--settings", settings_.path(), "5"});
    EXPECT_EQ(bare.err, result.err);
}

TEST_F(RunCommandTest, GivesTheRunsLastTimeAsItsLastStepEnds) {
    struct Case {
        const char* name;
        std::vector<std::string> changes;
        const char* alfa;
    };

    // Runs cut short inside their last step: the report's t is where that step ends, as the
    // file's last row has it.
    const Case cases[] = {
        {"diverged at step 1073", {}, "7.5"},
        {"diverged in its first step of 4.66e20 s", {"part=1e30", "factor=2147483647"}, "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.Write(WorkedSettingsWith(c.changes));
        const TempFile csv;
        const TempFile json_file;
        ASSERT_EQ(Run({"run", "--settings", settings_.path(), "--csv", csv.path(), "--json",
                       json_file.path(), c.alfa})
                      .status,
                  0);
        const auto report = nlohmann::json::parse(json_file.Read());
        const float t = report["run"]["t"].get<float>();
        // The second case ends in its only step, which begins at 0. Its length is 1e30 /
        // 2147483647, about 4.66e20 s, so a report of the step's start would give 0 and fail here.
        EXPECT_GT(t, 0.0f);
        EXPECT_EQ(t, report["history"]["t"].back().get<float>());
        const std::vector<std::string> rows = Lines(csv.Read());
        // strtof stops at the first comma, so this reads the t column of the last row.
        EXPECT_EQ(std::strtof(rows.back().c_str(), nullptr), t);
    }
}

TEST_F(RunCommandTest, WritesTheRowsWholeBeforeTheSummaryOnStandardOutput) {
    // The rows go out as the run takes them; the summary waits for the run's end.
    const ProcessResult result =
        Run({"run", "--settings", settings_.path(), "--csv", "/dev/stdout", "2"});
    ASSERT_EQ(result.status, 0);
    const std::vector<std::string> lines = Lines(result.out);
    // 4 echo lines, then the header and 2000 rows, then the summary, the analysis and the margins.
    // A row mixed into the other text would shift the lines checked below.
    ASSERT_EQ(lines.size(), 4u + 2001u + 3u);
    EXPECT_EQ(lines[4], "t,x,x_d,x_dd,u,s");
    EXPECT_TRUE(lines[4 + 2001].starts_with("Переходный процесс при alfa=2.00000"))
        << lines[4 + 2001];
}

TEST_F(RunCommandTest, KeepsTheStepsBeforeAFault) {
    // x'' leaves the float range in the step whose error integral passes 10.
    settings_.Write(WorkedSettingsWith({"part=10", "tfinite=100"}));
    const TempFile csv;
    const TempFile json_file;
    const ProcessResult result = Run({"run", "--settings", settings_.path(), "--csv", csv.path(),
                                      "--json", json_file.path(), "1.4e13"});
    // Unlike a divergence, which ends with status 0, an arithmetic fault fails the command even
    // though steps were taken.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Floating point overflow.\n");
    const std::vector<std::string> rows = Lines(csv.Read());
    // The header and at least one step, so the loop below has real rows to look at.
    ASSERT_GE(rows.size(), 2u);
    for (const std::string& row : rows) {
        EXPECT_EQ(row.find("inf"), std::string::npos) << row;
        EXPECT_EQ(row.find("nan"), std::string::npos) << row;
    }
    const auto report = nlohmann::json::parse(json_file.Read());
    EXPECT_EQ(report["ending"]["kind"], "fault");
    EXPECT_EQ(report["ending"]["message"], "Floating point overflow.");
    // A fault leaves no run figures, so the report has no run section at all and tells of the
    // fault under ending.
    EXPECT_FALSE(report.contains("run"));
    // Truncated does not only mean that the limit of a million steps was passed: it is also set
    // here, where the faulting step is missing from the history.
    EXPECT_EQ(report["history"]["truncated"], true);
    // The file has one row more than the history has steps, namely the header.
    EXPECT_EQ(report["history"]["x_dd"].size(), rows.size() - 1);
}

TEST_F(RunCommandTest, WritesNothingButTheReportWhenNoRunBegan) {
    struct Case {
        const char* name;
        std::vector<std::string> changes;
        const char* alfa;
        const char* err;
        const char* ending;
    };

    const Case cases[] = {
        {"a comma where the locale has a point",
         {},
         "5,0",
         "Надо указать степень устойчивости\n",
         "not_a_number"},
        {"refused settings",
         {"part=-0.05"},
         "5",
         "Шаг интегрирования dt=-0.0050 сек должен быть больше нуля\n",
         "refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.Write(WorkedSettingsWith(c.changes));
        // The files are filled beforehand, so that opening them for writing too early would show:
        // they would come out empty. Results of an earlier run must outlive a command that never
        // starts a new one.
        const TempFile csv("an earlier run's steps\n");
        const TempFile png("an earlier run's picture", ".png");
        const TempFile json_file;
        const ProcessResult result =
            Run({"run", "--settings", settings_.path(), "--csv", csv.path(), "--png", png.path(),
                 "--json", json_file.path(), c.alfa});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(csv.Read(), "an earlier run's steps\n");
        EXPECT_EQ(png.Read(), "an earlier run's picture");
        // The JSON report is written even so, and its ending tells a mistyped alfa from refused
        // settings, which share the exit status 1.
        EXPECT_EQ(nlohmann::json::parse(json_file.Read())["ending"]["kind"], c.ending);
    }
}

}  // namespace
}  // namespace modal::testing
