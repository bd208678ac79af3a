// run --bode: what the picture module is handed of the open loop, and the output's failures.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/cli_fixture.h"
#include "tests/support/temp_folder.h"

namespace modal::testing {
namespace {

using BodeOutputTest = CliFixture;

// Reads in binary so that picture bytes arrive unchanged. A file that cannot be opened gives an
// empty string rather than an error, so a comparison with known content also fails when the file
// is missing.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The cells of a line of comma-separated values.
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::istringstream text(line);
    // "phase,-,-" gives three cells. A comma at the very end adds no empty cell, and an empty line
    // gives none, so callers check the count before they index where it may vary.
    for (std::string cell; std::getline(text, cell, ',');) {
        cells.push_back(cell);
    }
    return cells;
}

// Covers two kinds of refusal, both with status 2: an option that is misplaced, incomplete or
// repeated, and a path that would overwrite the settings or another output.
TEST_F(BodeOutputTest, RefusesWhereTheOptionDoesNotBelong) {
    struct Case {
        std::vector<std::string> arguments;
        const char* why;
    };

    const Case cases[] = {
        {{"sweep", "--bode", "b.png"}, "--bode belongs to run, not to sweep"},
        {{"params", "--bode", "b.png", "5"}, "--bode belongs to run, not to params"},
        {{"run", "5", "--bode"}, "--bode needs a value"},
        {{"run", "--bode", "a.png", "--bode", "b.png", "5"}, "--bode given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const ProcessResult result = Run(c.arguments);
        EXPECT_EQ(result.status, 2);
        // Just the first line is compared here, since further text may follow it; the path
        // conflicts below are compared whole.
        EXPECT_TRUE(result.err.starts_with(std::string("modal-synth-cli: ") + c.why + "\n"))
            << result.err;
    }

    // Not over the settings, nor into another output.
    const TempFolder folder;
    // The name lies in a new folder and nothing creates it beforehand, so its absence at the end
    // proves that no output was opened there.
    const std::string out = (folder.path() / "out").string();
    for (const auto& [arguments, why] :
         {std::pair{std::vector<std::string>{"--bode", settings_.path()},
                    "--bode " + settings_.path().string() +
                        " names the settings file; it is not overwritten"},
          std::pair{std::vector<std::string>{"--png", out, "--bode", out},
                    "--png and --bode name the same file " + out}}) {
        SCOPED_TRACE(why);
        std::vector<std::string> run = {"run", "--settings", settings_.path()};
        // The conflicting options go in before the degree of stability, which makes an otherwise
        // valid run: the conflict is the one thing left to refuse.
        run.insert(run.end(), arguments.begin(), arguments.end());
        run.push_back("5");
        const ProcessResult result = Run(run);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "modal-synth-cli: " + why + "\n");
        EXPECT_EQ(result.out, "");
    }
    // The settings were named as an output above, so their bytes must still be those the fixture
    // wrote.
    EXPECT_EQ(ReadAll(settings_.path()), kWorkedSettings);
    EXPECT_FALSE(std::filesystem::exists(out));
}

#ifdef MODAL_HAS_PICTURE_MODULE
TEST_F(BodeOutputTest, HandsThePlotTheRunsFrequencyResponseAndMargins) {
    struct Case {
        const char* alfa;
        bool stable;
    };

    const TempFolder folder;
    // The program looks for the module in its own folder. Copying both into a temporary folder
    // lets the fake take the real module's name without touching the build.
    std::filesystem::copy_file(MODAL_CLI_PATH, folder.path() / "modal-synth-cli");
    std::filesystem::copy_file(MODAL_FAKE_PICTURE_V5, folder.path() / "modal-synth-png.so");
    for (const Case& c : {Case{"5", true}, Case{"6.5", true}, Case{"7", false}}) {
        SCOPED_TRACE(c.alfa);
        const std::filesystem::path bode = folder.path() / "bode.png";
        const std::filesystem::path json = folder.path() / "run.json";
        const ProcessResult result = RunProcess(
            (folder.path() / "modal-synth-cli").string(),
            {"run", "--settings", settings_.path(), "--bode", bode, "--json", json, c.alfa},
            {"LC_ALL=C.UTF-8"});
        // The files read next come from this run, so the case stops here when it failed instead of
        // parsing a report that may not exist.
        ASSERT_EQ(result.status, 0) << result.err;
        const auto report = nlohmann::json::parse(ReadAll(json));
        const auto& margins = report.at("margins");
        const std::vector<std::string> lines = Lines(ReadAll(bode));
        // Guards the fixed indexes 0 to 5 used below.
        ASSERT_GE(lines.size(), 6u);
        EXPECT_EQ(lines[0], "bode");
        EXPECT_EQ(lines[1], c.stable ? "stable,1" : "stable,0");

        // The margins as --json gives them; a gain margin's crossover is the plot's own.
        const std::vector<std::string> upper = Cells(lines[2]);
        const std::vector<std::string> lower = Cells(lines[3]);
        const std::vector<std::string> phase = Cells(lines[4]);
        // The values are compared for exact equality, so the text on both sides must carry enough
        // digits to give back the same double. An unstable loop has no margins, which the module
        // receives as absent and prints as dashes.
        if (c.stable) {
            EXPECT_EQ(std::stod(upper[1]), margins.at("gain_upper_db").get<double>());
            EXPECT_NE(upper[2], "-");
            EXPECT_EQ(std::stod(phase[1]), margins.at("phase_deg").get<double>());
            EXPECT_EQ(std::stod(phase[2]), margins.at("crossover_hz").get<double>());
        } else {
            EXPECT_EQ(lines[2], "gain_upper,-,-");
            EXPECT_EQ(lines[4], "phase,-,-");
        }
        EXPECT_EQ(lines[3], "gain_lower,-,-");
        const std::vector<std::string> nyquist = Cells(lines[5]);
        ASSERT_EQ(nyquist.size(), 2u);
        // Half the inverse of part. The setting is held as a float, so 0.05 is really about
        // 0.05000000075 and the frequency about 9.99999985, not 10; dividing with a double 0.05
        // would fail this exact comparison.
        EXPECT_EQ(std::stod(nyquist[1]), 1.0 / (2.0 * static_cast<double>(0.05f)));

        // Every point of the frequency response, as --json lists it.
        const auto& response = report.at("frequency_response");
        // The first six lines are the header, the rest are points. Equal counts also keep both
        // indexes in the loop within range.
        ASSERT_EQ(lines.size() - 6, response.size());
        for (std::size_t i = 0; i < response.size(); ++i) {
            const std::vector<std::string> point = Cells(lines[6 + i]);
            ASSERT_EQ(point.size(), 3u);
            EXPECT_EQ(std::stod(point[0]), response[i].at("hz").get<double>());
            EXPECT_EQ(std::stod(point[1]), response[i].at("magnitude_db").get<double>());
            EXPECT_EQ(std::stod(point[2]), response[i].at("phase_deg").get<double>());
        }
    }
}

// Three failures at different stages, each with an earlier plot already in place: before the run,
// in the analysis, and in the module. In all of them the status is 1 and the old file survives.
TEST_F(BodeOutputTest, FailsWithoutAPlotAndKeepsWhatTheFileHeld) {
    struct Case {
        const char* name;
        std::vector<std::string> changes;
        const char* alfa;
        const char* module;  // the picture module beside the program; nullptr: the real one
        std::string err;     // "FILE" stands for the output's path
        bool summary;        // the run's lines still go to standard output
    };

    const Case cases[] = {
        {"no run began", {}, "abc", nullptr, "Надо указать степень устойчивости\n", false},
        // One step of 5e29 s: the period's map leaves the range of double.
        {"a loop that cannot be analysed",
         {"part=1e30"},
         "5",
         nullptr,
         "Cannot write FILE: the sampled loop cannot be analysed, so it has no Bode plot\n",
         true},
        {"a module without the plot",
         {},
         "5",
         MODAL_FAKE_PICTURE_V3,
         "Cannot draw the Bode plot: the picture module is too old\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings file outlives the loop, so it is written anew for each case; an empty list
        // of changes restores the worked values after the case before.
        settings_.Write(WorkedSettingsWith(c.changes));
        const TempFolder folder;
        std::filesystem::copy_file(MODAL_CLI_PATH, folder.path() / "modal-synth-cli");
        std::filesystem::copy_file(
            c.module != nullptr
                ? c.module
                : std::filesystem::path(MODAL_CLI_PATH).replace_filename("modal-synth-png.so"),
            folder.path() / "modal-synth-png.so");
        const std::filesystem::path bode = folder.path() / "bode.png";
        { std::ofstream(bode) << "an earlier plot"; }
        const ProcessResult result = RunProcess(
            (folder.path() / "modal-synth-cli").string(),
            {"run", "--settings", settings_.path(), "--bode", bode, c.alfa}, {"LC_ALL=C.UTF-8"});
        EXPECT_EQ(result.status, 1);
        std::string err = c.err;
        // A row without the placeholder is left as it is. The test for npos is needed because
        // replace would throw on such a position.
        if (const std::size_t at = err.find("FILE"); at != std::string::npos) {
            err.replace(at, 4, bode.string());
        }
        EXPECT_EQ(result.err, err);
        // Compares two truths: the heading must be there when a run took place and must be missing
        // when the degree of stability was refused.
        EXPECT_EQ(result.out.find("Переходный процесс при alfa=") != std::string::npos, c.summary);
        EXPECT_EQ(ReadAll(bode), "an earlier plot");
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            names.push_back(entry.path().filename().string());
        }
        // A folder is listed in no fixed order, so the names are sorted first. The exact list
        // shows that no temporary file was left behind.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names,
                  (std::vector<std::string>{"bode.png", "modal-synth-cli", "modal-synth-png.so"}));
    }
}

// Asks for all four outputs at once with the real module, to show that they do not disturb one
// another.
TEST_F(BodeOutputTest, DrawsBesideThePicturePointsAndReport) {
    const TempFolder folder;
    const std::filesystem::path png = folder.path() / "run.png";
    const std::filesystem::path bode = folder.path() / "bode.png";
    const std::filesystem::path csv = folder.path() / "run.csv";
    const std::filesystem::path json = folder.path() / "run.json";
    const ProcessResult result = Run({"run", "--settings", settings_.path(), "--png", png, "--bode",
                                      bode, "--csv", csv, "--json", json, "5"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(ReadAll(bode).starts_with("\x89PNG"));
    EXPECT_TRUE(ReadAll(png).starts_with("\x89PNG"));
    // Both begin with the PNG signature, so only their difference shows that the response and the
    // Bode plot are not the same picture under two names.
    EXPECT_NE(ReadAll(png), ReadAll(bode));
    EXPECT_EQ(nlohmann::json::parse(ReadAll(json))["ending"]["kind"], "completed");

    // Into a full device: the failure is told, the rest written.
    const ProcessResult full =
        Run({"run", "--settings", settings_.path(), "--bode", "/dev/full", "--csv", csv, "5"});
    // /dev/full can be opened but refuses what is written to it, so this failure comes after the
    // run and not from a check of the path.
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "Cannot write /dev/full: No space left on device\n");
    EXPECT_GT(std::filesystem::file_size(csv), 1000u);
}
#endif

}  // namespace
}  // namespace modal::testing
