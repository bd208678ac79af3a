// The map command end to end: its rows are the sweeps of `sweep --set`, byte for byte.
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "cli/map_outputs.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/temp_folder.h"

namespace modal::testing {
namespace {

// Binary mode keeps line breaks as they are in the file, which the byte-for-byte comparisons rely
// on. A file that cannot be opened reads as an empty string, so a missing output shows up as a
// failed comparison.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test a folder of its own for the outputs, so that a test can also ask which files
// were left there.
class MapCommandTest : public CliFixture {
protected:
    std::filesystem::path Out(const char* name) const { return folder_.path() / name; }

    /// The map's report as a script assembles it from each row's `sweep --set --json`.
    std::string MapFromSweeps(const std::string& header, const std::string& key,
                              const std::vector<std::string>& values,
                              const std::vector<std::string>& sets = {}) {
        // Starts from the caller's header, which must be an object still open, and closes both the
        // rows and that object at the end.
        std::string json = header + R"(,"rows":[)";
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::vector<std::string> arguments = {"sweep", "--settings", settings_.path()};
            arguments.insert(arguments.end(), sets.begin(), sets.end());
            arguments.push_back("--set");
            arguments.push_back(key);
            // The same text goes into the --set option and into the row's "value", so callers must
            // spell each number the way the map prints it: 0.04, not 0.040.
            arguments.back().append("=").append(values[i]);
            arguments.push_back("--json");
            // Every row overwrites the same file, so it has to be read before the next sweep runs.
            arguments.push_back(Out("row.json").string());
            Run(arguments);
            std::string row = ReadAll(Out("row.json"));
            row.pop_back();  // its line break
            // Appended piece by piece: g++ 12 warns falsely about chains of string +.
            json.append(i == 0 ? "" : ",").append(R"({"value":)").append(values[i]);
            json.append(R"(,"sweep":)").append(row).append("}");
        }
        return json + "]}\n";
    }

    TempFolder folder_;
};

TEST_F(MapCommandTest, RowsAreTheSweepsOfSetByteForByte) {
    // One point a row: each point's margins cost what its run does.
    settings_.Write(WorkedSettingsWith({"u0=12", "alfa2=1.5"}));
    const ProcessResult map =
        Run({"map", "--settings", settings_.path(), "--over", "part=0.04:0.06:0.01", "--set",
             "tfinite=6", "--json", Out("map.json"), "--csv", Out("map.csv")});
    ASSERT_EQ(map.status, 0) << map.err;
    // Both ends of the range belong to the map: 0.04, 0.05 and 0.06 make the 3 rows announced
    // here.
    const std::string header =
        R"({"command":"map","over":{"key":"part","from":0.04,"to":0.06,"step":0.01,"rows":3})";
    // The sweeps get the same tfinite=6 as the map did; without it their reports would describe
    // other settings.
    EXPECT_EQ(ReadAll(Out("map.json")),
              MapFromSweeps(header, "part", {"0.04", "0.05", "0.06"}, {"--set", "tfinite=6"}));
    // A line per row, with its optimum and its boundary, and the margins at the optimum.
    const std::vector<std::string> lines = Lines(map.out);
    ASSERT_EQ(lines.size(), 3u) << map.out;
    EXPECT_TRUE(lines[1].starts_with("part=0.05 alfa=")) << lines[1];
    EXPECT_NE(lines[1].find(" boundary="), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(" phase_deg="), std::string::npos) << lines[1];
    // And how the row's sweep ended, as `sweep` says it on standard error.
    EXPECT_TRUE(lines[1].ends_with("; развертка пройдена до alfa2=1.500: расчетов 1")) << lines[1];
    // The points file: every point of every row, its row's value first, its radius last.
    const std::vector<std::string> csv = Lines(ReadAll(Out("map.csv")));
    // More than 3 lines means the header and at least one point for each of the three rows, and
    // makes the indexing below valid.
    ASSERT_GT(csv.size(), 3u);
    EXPECT_EQ(csv[0],
              "part,alfa,e,umax,u0,rho,gain_upper_db,gain_lower_db,phase_deg,crossover_hz,"
              "delay_s,plant_error_percent");
    EXPECT_TRUE(csv[1].starts_with("0.04,1,")) << csv[1];
    EXPECT_TRUE(csv.back().starts_with("0.06,")) << csv.back();
}

TEST_F(MapCommandTest, ALineGivesTheRequirementsChoiceWhenTheSettingsGiveRequirements) {
    // The range u0=10:12:2 gives two rows, 10 and 12, and both must show the same choice: changing
    // u0 moves the limit on the peak, not the requirements.
    const struct {
        const char* name;
        std::vector<std::string> sets;
        const char* choice;  ///< the end of each row's figures; none: no requirements
    } cases[] = {
        {"none", {}, nullptr},
        // The sweep's own report chooses 4 under the textbook margins.
        {"textbook margins",
         {"--set", "gain_db=6", "--set", "phase_deg=45"},
         " choice_alfa=4.000 choice_e=0.77251"},
        {"met nowhere", {"--set", "plant_error=99.5"}, " choice_alfa=-"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"map", "--settings", settings_.path().string(),
                                              "--over", "u0=10:12:2"};
        arguments.insert(arguments.end(), c.sets.begin(), c.sets.end());
        const ProcessResult map = Run(arguments);
        ASSERT_EQ(map.status, 0) << map.err;
        const std::vector<std::string> lines = Lines(map.out);
        ASSERT_EQ(lines.size(), 2u) << map.out;
        for (const std::string& line : lines) {
            // Without requirements the line must not mention a choice at all, which differs from "
            // choice_alfa=-", printed when requirements are given but no point meets them.
            if (c.choice == nullptr) {
                EXPECT_EQ(line.find("choice_"), std::string::npos) << line;
            } else {
                // Before how the row's sweep ended.
                EXPECT_NE(line.find(std::string(c.choice) + "; "), std::string::npos) << line;
            }
        }
    }
}

TEST_F(MapCommandTest, DrawsTheRequirementsOnThePicture) {
    const ProcessResult map = Run({"map", "--settings", settings_.path(), "--over", "u0=10:12:2",
                                   "--set", "gain_db=6", "--png", Out("map.png")});
    ASSERT_EQ(map.status, 0) << map.err;
    // A PNG file begins with the byte 0x89 and the letters PNG. The escape ends before the P,
    // which is not a hexadecimal digit.
    EXPECT_TRUE(ReadAll(Out("map.png")).starts_with("\x89PNG"));
}

TEST_F(MapCommandTest, AFailedRowIsMarkedEverywhere) {
    settings_.Write(WorkedSettingsWith({"alfa2=2"}));
    // The range has two rows, factor 0 and factor 10. The first divides by zero and the second
    // succeeds, and one good row is enough for exit status 0.
    const ProcessResult map =
        Run({"map", "--settings", settings_.path(), "--over", "factor=0:10:10", "--json",
             Out("map.json"), "--csv", Out("map.csv")});
    EXPECT_EQ(map.status, 0) << map.err;
    const std::vector<std::string> lines = Lines(map.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "factor=0: Floating point division by zero.");
    EXPECT_TRUE(lines[1].starts_with("factor=10 alfa=")) << lines[1];
    const std::string json = ReadAll(Out("map.json"));
    // The failed row keeps its place in the report, with the sweep's own account of the fault as
    // its content.
    EXPECT_NE(json.find(R"({"value":0,"sweep":{"command":"sweep","ending":{"kind":"fault")"),
              std::string::npos);
}

TEST_F(MapCommandTest, AMapWhoseEveryRowFailsStillWritesItsOutputs) {
    // The rows are -0.1, -0.05 and 0. None gives an integration step greater than zero, so no row
    // has a point to contribute.
    const ProcessResult map =
        Run({"map", "--settings", settings_.path(), "--over", "part=-0.1:0:0.05", "--json",
             Out("map.json"), "--csv", Out("map.csv")});
    EXPECT_EQ(map.status, 1);
    EXPECT_NE(map.err.find("Every row of the map failed"), std::string::npos) << map.err;
    EXPECT_EQ(Lines(map.out).size(), 3u);
    EXPECT_TRUE(ReadAll(Out("map.csv")).starts_with("part,alfa,e,umax,u0,rho,"));
    // The points file still gets its header, and that is its only line.
    EXPECT_EQ(Lines(ReadAll(Out("map.csv"))).size(), 1u);
    const std::string json = ReadAll(Out("map.json"));
    // The closing brackets show that the report was finished, not cut off at a failed row.
    EXPECT_TRUE(json.ends_with("]}\n"));
    EXPECT_NE(json.find(R"("kind":"refused")"), std::string::npos);
}

TEST_F(MapCommandTest, RefusesBadInputWithTheReason) {
    const std::string settings = settings_.path().string();

    // Each case is a mistake in the arguments themselves. Several leave out --settings, so the
    // reason must be found without it. In the row limit case, 1 to 200000 by 1 would make 200000
    // rows.
    const struct {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {{"map", "--settings", settings}, "map needs --over KEY=FROM:TO:STEP"},
        {{"map", "--over", "speed=1:2:1"}, "unknown key 'speed' (x1, f0, Ku, Kf, part, u0,"},
        {{"map", "--over", "alfa1=1:2:1"}, "every row sweeps alfa's range; not 'alfa1'"},
        {{"map", "--over", "u0=one:2:1"}, "FROM is not a number: 'one'"},
        {{"map", "--over", "u0=1:2:0"}, "STEP is 0"},
        {{"map", "--over", "u0=1:2:-1"}, "STEP leads away from TO"},
        {{"map", "--over", "u0=1:200000:1"}, "more than 100000 rows"},
        {{"map", "--over", "u0=1:2:1", "5"}, "map takes no argument '5'"},
        {{"sweep", "--over", "u0=1:2:1"}, "--over belongs to map, not to sweep"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const ProcessResult result = Run(c.arguments);
        // Status 2 sets a misused command line apart from status 1, which a map gives when every
        // row failed.
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty());
    }
}

TEST_F(MapCommandTest, StoppedLeavesNoOutputBehind) {
    // Rows long enough that the map is still running when the first line arrives.
    settings_.Write(WorkedSettingsWith({"alfastep=0.01", "tfinite=2"}));
    int lines[2];
    // Both ends close themselves when the child starts its program, so the child holds no stray
    // copy of the pipe.
    ASSERT_EQ(pipe2(lines, O_CLOEXEC), 0);
    const pid_t pid = Start(
        {"map", "--settings", settings_.path(), "--over", "u0=1:400:1", "--png", Out("map.png")},
        [&](posix_spawn_file_actions_t& actions) {
            // The copy made by dup2 does not inherit the close-on-exec flag, so standard output
            // stays open in the map.
            posix_spawn_file_actions_adddup2(&actions, lines[1], STDOUT_FILENO);
        });
    // With the parent's writing end closed, the read below returns 0 if the map ends without
    // printing. Left open, it would keep the read waiting forever.
    close(lines[1]);
    char first = 0;
    ASSERT_EQ(read(lines[0], &first, 1), 1);  // the first row is done
    kill(pid, SIGINT);
    // An end by signal is expected as 128 plus its number, so 130 for SIGINT.
    EXPECT_EQ(Wait(pid), 128 + SIGINT);
    // The reading end stays open until the map has ended; closed earlier, a line still being
    // printed could end it with SIGPIPE instead.
    close(lines[0]);
    // The whole folder is checked, not just map.png, so a partly written file under another name
    // would fail the test too.
    EXPECT_TRUE(folder_.Names().empty());
}

// Calls the formatting function directly with a report filled in by hand, without starting a
// process.
TEST(MapRowLineTest, EndsWithHowTheRowsSweepEndedUnlessItsReasonSaysSo) {
    struct Case {
        const char* name;
        Ending ending;
        SweepStop stop;
        const char* failure;
        const char* line;
    };

    // The separators carry the rule: a colon introduces the failure's reason, a semicolon how the
    // sweep ended. A fault or a lost step already says why the sweep stopped, so nothing follows
    // it; when no run completed, both parts appear.
    const Case cases[] = {
        {"alfa2 reached", Ending::kCompleted, SweepStop::kReachedAlfa2, "",
         "u0=5 alfa=2.000 e=0.50000; развертка пройдена до alfa2=3.000: расчетов 2"},
        {"a run failed", Ending::kCompleted, SweepStop::kDiverged, "",
         "u0=5 alfa=2.000 e=0.50000; расчет при alfa=2.500 разошелся (интеграл ошибки больше "
         "10): развертка окончена; ρ(2.500)=1.2500: контур неустойчив"},
        {"no run completed", Ending::kNoRunCompleted, SweepStop::kDiverged,
         "Нет ни одного успешного расчета",
         "u0=5: Нет ни одного успешного расчета; расчет при alfa=2.500 разошелся (интеграл "
         "ошибки больше 10): развертка окончена; ρ(2.500)=1.2500: контур неустойчив"},
        {"a fault", Ending::kFault, SweepStop::kReachedAlfa2, "Floating point overflow.",
         "u0=5: Floating point overflow."},
        {"the step lost", Ending::kAlfaStepLost, SweepStop::kAlfaStepLost, "alfa больше не растет",
         "u0=5 alfa=2.000 e=0.50000: alfa больше не растет"},
    };
    MapAxis axis;
    axis.key = "u0";
    const MapRowStart row{0, 5.0, "5"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SweepReport report;
        ModelSettings settings;
        settings.alfa2 = 3.0f;
        report.settings = settings;
        report.ending = c.ending;
        report.drew = true;
        report.runs = 2;
        report.stop = c.stop;
        // Fits the stop of each case: 3 equals the alfa2 set above, and 2.5 is the alfa that the
        // divergence lines name, together with the radius 1.25.
        report.stop_alfa = c.stop == SweepStop::kReachedAlfa2 ? 3.0f : 2.5f;
        report.stop_radius = 1.25;
        report.fault = "Floating point overflow";
        // The optimum is set in every case, also where the expected line leaves it out: the fault
        // and the case with no completed run must not print alfa and e.
        report.optimum = 2.0f;
        report.e_optimum = 0.5f;
        const std::vector<std::string> log;
        EXPECT_EQ(cli::MapRowLine(axis, row, {report, log, std::nullopt, c.failure}), c.line);
    }
}

}  // namespace
}  // namespace modal::testing
