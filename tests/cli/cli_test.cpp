/*
 * Starts the built command-line program as a child process and checks its exit status, its two
 * output streams and the files it writes. A status of 0 means the work was done, 1 that a
 * calculation or an output failed, and 2 that the arguments were refused before anything ran. The
 * fixture writes a fresh settings file for each test; tests that depend on what lies beside the
 * program copy the binary into a folder of their own. The expected strings repeat the program's
 * messages word for word, so both have to change together.
 */
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/cli_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_file.h"
#include "tests/support/temp_folder.h"

namespace modal::testing {
namespace {

const std::string kCli = MODAL_CLI_PATH;

#ifdef MODAL_CLI_WITH_CHART
// A constant rather than an #ifdef around the tests, so that the tests using it are compiled in
// both builds and decide at run time whether to skip.
constexpr bool kDrawsCharts = true;
#else
constexpr bool kDrawsCharts = false;  // a build without the window has no --png
#endif

// What the program echoes for the worked settings before its results. dt is part / factor = 0.05 /
// 10 = 0.0050 s. The fixture header holds the same text as kWorkedEchoLines, so a change to the
// echo concerns both.
const std::string kWorkedEcho =
    "Расчет будет выполнен для следующих исходных данных:\n"
    "x1=1.000 f0=0.000 Ku=1.000 Kf=0.000 part=0.050 u0=1000.000 a2=0.100 a1=0.500\n"
    "Параметры интегрирования:\n"
    "Кратность dt=10 dt=0.0050 сек tfinite=10.00 сек\n";

// GoogleTest builds a new object for each test, so a test may rewrite settings_ without affecting
// the next.
class CliTest : public ::testing::Test {
protected:
    // The default locale has a decimal point and UTF-8, which the expected texts rely on; a test
    // of another locale or of the loader passes its own environment.
    ProcessResult Run(std::vector<std::string> arguments,
                      const std::vector<std::string>& environment = {"LC_ALL=C.UTF-8"}) {
        return RunProcess(kCli, arguments, environment);
    }

    TempFile settings_{kWorkedSettings};
};

// The figures agree with Ke = alfa³·a2/Ku = 8·0.1 = 0.8, b2 = (3·alfa·a2 - a1)/(Ku·Ke) = 0.1/0.8 =
// 0.125 and b1 = (3·alfa²·a2 - 1)/(Ku·Ke) = 0.2/0.8 = 0.25. The other coefficients expected in
// these tests can be worked out the same way.
TEST_F(CliTest, ParamsLogsTheCoefficients) {
    const ProcessResult result = Run({"params", "--settings", settings_.path(), "2"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kWorkedEcho +
                              "Для степени устойчивости alfa=2.00000 Ke=0.80000 b2=0.12500 "
                              "b1=0.25000\n");
    EXPECT_EQ(result.err, "");

    // A typed value may start with a minus sign; it is no option.
    EXPECT_EQ(Run({"params", "--settings", settings_.path(), "-2"}).status, 0);
}

TEST_F(CliTest, ParamsReportsWhatTheWindowWouldShowInABox) {
    struct Case {
        const char* text;
        const char* err;
    };

    // 1e39 is beyond the largest float, about 3.4e38. Zero makes Ke zero, and b2 and b1 are
    // divided by it.
    for (const Case& c : {Case{"", "Надо указать степень устойчивости\n"},
                          Case{"abc", "Надо указать степень устойчивости\n"},
                          Case{"1e39", "Floating point overflow.\n"},
                          Case{"0", "Floating point division by zero.\n"}}) {
        SCOPED_TRACE(c.text);
        const ProcessResult result = Run({"params", "--settings", settings_.path(), c.text});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, kWorkedEcho);
        EXPECT_EQ(result.err, c.err);
    }
}

// Status 2 with nothing on standard output marks a usage error: the refusal comes before the
// settings are echoed.
TEST_F(CliTest, RefusesArgumentsItCannotUseAndSaysWhy) {
    struct Case {
        std::vector<std::string> arguments;
        const char* why;  // the line before the usage text
    };

    // The bad numbers for --jobs probe different shortcuts in parsing: a sign, a fraction, a word,
    // an empty string, one past the limit, and a number too large for 32 bits, which must not wrap
    // into the range.
    const Case cases[] = {
        {{}, "no command given"},
        {{"draw"}, "unknown command 'draw' (sweep, map, params or run)"},
        {{"params"}, "params needs the degree of stability to calculate"},
        {{"params", "1", "2"}, "params takes one degree of stability, not 2"},
        {{"params", "--csv", "out.csv", "1"}, "--csv belongs to sweep, map and run, not to params"},
        {{"sweep", "extra"}, "sweep takes no argument 'extra'"},
        {{"sweep", "--settings"}, "--settings needs a value"},
        {{"sweep", "--settings", "a.txt", "--settings", "b.txt"}, "--settings given twice"},
        {{"sweep", "--colour", "red"}, "unknown option '--colour'"},
        {{"sweep", "--settings=a.txt"},
         "--settings takes its value as the next argument: --settings a.txt"},
        {{"sweep", "--colour=red"}, "unknown option '--colour=red'"},
        {{"sweep", "--jobs"}, "--jobs needs a value"},
        {{"sweep", "--jobs", "2", "--jobs", "2"}, "--jobs given twice"},
        {{"params", "--jobs", "2", "1"}, "--jobs belongs to sweep and map, not to params"},
        {{"run", "--jobs", "2", "1"}, "--jobs belongs to sweep and map, not to run"},
        {{"sweep", "--jobs", "0"}, "--jobs takes a whole number from 1 to 1024, not '0'"},
        {{"sweep", "--jobs", "-1"}, "--jobs takes a whole number from 1 to 1024, not '-1'"},
        {{"sweep", "--jobs", "+2"}, "--jobs takes a whole number from 1 to 1024, not '+2'"},
        {{"sweep", "--jobs", "2.5"}, "--jobs takes a whole number from 1 to 1024, not '2.5'"},
        {{"sweep", "--jobs", "two"}, "--jobs takes a whole number from 1 to 1024, not 'two'"},
        {{"sweep", "--jobs", ""}, "--jobs takes a whole number from 1 to 1024, not ''"},
        {{"sweep", "--jobs", "1025"}, "--jobs takes a whole number from 1 to 1024, not '1025'"},
        {{"sweep", "--jobs", "99999999999"},
         "--jobs takes a whole number from 1 to 1024, not '99999999999'"},
        {{"run"}, "run needs the degree of stability to calculate"},
        {{"run", "1", "2"}, "run takes one degree of stability, not 2"},
        {{"run", "--csv", "--png", "5"},
         "--csv needs a file name, not '--png' (a file of that name is ./--png)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const ProcessResult result = Run(c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        // Keeps the first line with its line break. Without a line break find gives npos, npos + 1
        // wraps to 0, and the empty result fails the comparison instead of throwing.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1),
                  "modal-synth-cli: " + std::string(c.why) + "\n");
        EXPECT_NE(result.err.find("\nusage: modal-synth-cli sweep"), std::string::npos);
    }
}

TEST_F(CliTest, SweepPrintsTheSameOnAnyNumberOfWorkers) {
    // Eleven points, then a fault: what is printed before it and the points drawn must not
    // depend on how many runs were computed ahead.
    const TempFile faulty(
        "[Data]\nx1=2e38\nKu=1\npart=0.05\nu0=10\n[L1P]\na2=0.1\na1=0.5\n"
        "[alfa]\nalfa1=6.5\nalfa2=10\nalfastep=0.05\n[Model]\nfactor=10\ntfinite=10\n");
    // One sweep ends by divergence at 7.5, the other by a fault, so both ways of stopping early
    // are compared.
    for (const std::string& settings : {settings_.path().string(), faulty.path().string()}) {
        const TempFile expected_csv;
        const ProcessResult expected =
            Run({"sweep", "--settings", settings, "--csv", expected_csv.path(), "--jobs", "1"});
        for (const char* jobs : {"2", "8", "64"}) {
            SCOPED_TRACE(settings + " --jobs " + jobs);
            const TempFile csv;
            const ProcessResult result =
                Run({"sweep", "--jobs", jobs, "--settings", settings, "--csv", csv.path()});
            EXPECT_EQ(result.status, expected.status);
            EXPECT_EQ(result.out, expected.out);
            EXPECT_EQ(result.err, expected.err);
            EXPECT_EQ(csv.Read(), expected_csv.Read());
        }
    }
}

TEST_F(CliTest, SweepPrintsTheReportAndWritesThePoints) {
    const TempFile csv;
    const ProcessResult result =
        Run({"sweep", "--settings", settings_.path(), "--csv", csv.path()});
    EXPECT_EQ(result.status, 0);
    // Standard output is the window's log alone; how the sweep ended follows on standard error.
    EXPECT_EQ(result.err, kWorkedEnding);
    EXPECT_EQ(result.out, kWorkedEcho +
                              "Выполняю расчет...\n"
                              "Минимум e=0.49584 достигнут при alfa=6.500\n"
                              "Результаты синтеза:\n"
                              "alfa**=6.500 > alfa*=6.500, значит alfaопт=6.500\n"
                              "Минимально возможная ошибка e(6.500)=0.49584\n"
                              "Для оптимальной степени устойчивости alfaопт=6.50000 "
                              "Ke=27.46250 b2=0.0527992733 b1=0.4251251817\n");
    const std::string points = csv.Read();
    EXPECT_TRUE(points.starts_with("alfa,e,umax,u0\n1,3.05572939,0.265934616,1000\n"));
    EXPECT_TRUE(points.ends_with("\n7,1.16354513,125.13372,1000\n"));
    // The header and 13 points, alfa from 1 to 7 by 0.5. The run at 7.5 diverged and is not
    // written.
    EXPECT_EQ(std::count(points.begin(), points.end(), '\n'), 14);
}

// x1=3e38 lies just below the largest float, about 3.4e38: the run at 6.5 still fits, the one at
// 7.0 overflows.
TEST_F(CliTest, SweepKeepsThePointsDrawnBeforeAFault) {
    const TempFile faulty(
        "[Data]\nx1=3e38\nKu=1\npart=0.05\nu0=1000\n[L1P]\na2=0.1\na1=0.5\n"
        "[alfa]\nalfa1=6.5\nalfa2=10\nalfastep=0.5\n[Model]\nfactor=10\ntfinite=10\n");
    const TempFile csv;
    const ProcessResult result = Run({"sweep", "--settings", faulty.path(), "--csv", csv.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "развертка прервана при alfa=7.000: Floating point overflow\n"
              "Floating point overflow.\n");
    // The log stops at the line that announces the calculation: after a fault no optimum is
    // reported, though the one finished point goes to the file.
    EXPECT_TRUE(result.out.ends_with("Выполняю расчет...\n"));
    EXPECT_EQ(csv.Read(), "alfa,e,umax,u0\n6.5,1.48750817e+38,27.949625,1000\n");
}

TEST_F(CliTest, SweepSaysWhenItCannotWriteThePoints) {
    const ProcessResult result =
        Run({"sweep", "--settings", settings_.path(), "--csv", "/nonexistent-folder/points.csv"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.starts_with("Cannot write /nonexistent-folder/points.csv: "));
}

// Qt may appear among the loaded libraries only when a picture is asked for, so the comparison
// below fails both when a plain sweep loads it and when a picture is requested and it stays out.
TEST_F(CliTest, LoadsTheToolkitOnlyForAPicture) {
    struct Case {
        const char* name;
        bool picture;
    };

    const TempFile png({}, ".png");
    for (const Case& c : {Case{"plain sweep", false}, Case{"sweep with a picture", true}}) {
        SCOPED_TRACE(c.name);
#ifndef MODAL_HAS_PICTURE_MODULE
        if (c.picture) {
            continue;  // this build has no picture module
        }
#endif
        std::vector<std::string> arguments = {"sweep", "--settings", settings_.path()};
        if (c.picture) {
            arguments.insert(arguments.end(), {"--png", png.path()});
        }
        // The dynamic loader names every library it loads on standard error.
        const ProcessResult result = Run(arguments, {"LC_ALL=C.UTF-8", "LD_DEBUG=libs"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err.find("libQt6") != std::string::npos, c.picture);
        EXPECT_TRUE(result.out.ends_with("b1=0.4251251817\n"));
    }
}

TEST_F(CliTest, SaysWhenThePictureModuleIsMissing) {
    // The name is taken from the temporary settings file. Only the program is copied there, which
    // leaves the module it looks for beside itself missing.
    const std::filesystem::path folder =
        std::filesystem::path(settings_.path()).replace_extension(".alone");
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(kCli, folder / "modal-synth-cli");
    const std::string csv = (folder / "points.csv").string();
    const std::string png = (folder / "chart.png").string();
    const ProcessResult result = RunProcess(
        (folder / "modal-synth-cli").string(),
        {"sweep", "--settings", settings_.path(), "--csv", csv, "--png", png}, {"LC_ALL=C.UTF-8"});
    const bool csv_written = std::filesystem::file_size(csv) > 100;
    const bool png_written = std::filesystem::exists(png);
    std::filesystem::remove_all(folder);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.starts_with(kWorkedEnding + "Cannot draw the chart: ")) << result.err;
    EXPECT_NE(result.err.find("modal-synth-png.so"), std::string::npos) << result.err;
    // The log and the points are not lost for the want of a picture.
    EXPECT_TRUE(result.out.ends_with("b1=0.4251251817\n"));
    EXPECT_TRUE(csv_written);
    EXPECT_FALSE(png_written);
}

// Without --settings the program reads modal-synth.txt from its own folder, so the binary and the
// file are copied side by side.
TEST_F(CliTest, ReadsTheSettingsFileBesideItself) {
    const std::filesystem::path folder =
        std::filesystem::path(settings_.path()).replace_extension(".d");
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(kCli, folder / "modal-synth-cli");
    std::filesystem::copy_file(settings_.path(), folder / "modal-synth.txt");
    const ProcessResult result = RunProcess((folder / "modal-synth-cli").string(), {"params", "2"});
    std::filesystem::remove_all(folder);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out.starts_with(kWorkedEcho));
}

// In the Russian locale a comma separates decimals on input: a2=0,1 is read, while a1=0.5 is not
// and falls back to 0.1. Output keeps the point all the same.
TEST_F(CliTest, ReadsNumbersByTheLocaleAndPrintsThemWithAPoint) {
    settings_.Write("[Data]\nx1=1\nKu=1\npart=0,05\n[L1P]\na2=0,1\na1=0.5\n[Model]\nfactor=10\n");
    const std::vector<std::string> russian = {"LC_ALL=ru_RU.UTF-8"};
    const ProcessResult result = Run({"params", "--settings", settings_.path(), "6,5"}, russian);
    EXPECT_EQ(result.status, 0);
    // a1 shows its default 0.100, and b2 follows from it: (3·6.5·0.1 - 0.1)/27.4625 = 0.06736,
    // where the worked a1 of 0.5 would give 0.05280. Keys absent from the file, such as f0 and u0,
    // take 0.1 too.
    EXPECT_EQ(result.out,
              "Расчет будет выполнен для следующих исходных данных:\n"
              "x1=1.000 f0=0.100 Ku=1.000 Kf=0.100 part=0.050 u0=0.100 a2=0.100 a1=0.100\n"
              "Параметры интегрирования:\n"
              "Кратность dt=10 dt=0.0050 сек tfinite=10.00 сек\n"
              "Для степени устойчивости alfa=6.50000 Ke=27.46250 b2=0.06736 b1=0.42513\n");
    EXPECT_EQ(Run({"params", "--settings", settings_.path(), "6.5"}, russian).status, 1);

    // The points file keeps its points too: a comma there would split every number in two.
    settings_.Write(
        "[Data]\nx1=1\nKu=1\npart=0,05\nu0=1000\n[L1P]\na2=0,1\na1=0,5\n"
        "[alfa]\nalfa1=1\nalfa2=2\nalfastep=0,5\n[Model]\nfactor=10\n");
    const TempFile csv;
    ASSERT_EQ(Run({"sweep", "--settings", settings_.path(), "--csv", csv.path()}, russian).status,
              0);
    // alfa2=2 is the end of the range and is not itself a point, hence two rows.
    EXPECT_EQ(csv.Read(),
              "alfa,e,umax,u0\n1,3.05572939,0.265934616,1000\n1.5,2.02776718,0.417331636,1000\n");
}

// A file that cannot be opened gives an empty string, so a missing output shows as a failed
// comparison.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, closed and flushed at the end of the statement, so the program
// started next sees the whole text.
void WriteFile(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Contents that no sweep writes, so finding them afterwards shows that the previous file was left
// alone.
constexpr std::string_view kOldPoints = "alfa,e,umax,u0\nan older sweep's points\n";
constexpr std::string_view kOldPicture = "an older sweep's picture";

// An output that cannot be opened is refused before the sweep, while one that fails on writing is
// found out only afterwards. The two leave different traces: the first prints nothing on standard
// output, the second keeps the whole log.
TEST_F(CliTest, ReportsEveryOutputThatCannotBeWritten) {
    struct Case {
        const char* name;
        std::vector<std::string> outputs;
        std::vector<std::string> errors;
        bool ran;  // false: the path was refused at once, before the sweep
    };

    // /dev/full opens normally and fails when data is written, so these cases reach the end of the
    // sweep. Two outputs may both name this device, with an error line for each, whereas two
    // outputs to one regular file are refused.
    const Case cases[] = {
        {"points to a full device",
         {"--csv", "/dev/full"},
         {"Cannot write /dev/full: No space left on device"},
         true},
        {"picture to a full device",
         {"--png", "/dev/full"},
         {"Cannot write /dev/full: No space left on device"},
         true},
        {"both to a full device",
         {"--csv", "/dev/full", "--png", "/dev/full"},
         {"Cannot write /dev/full: No space left on device",
          "Cannot write /dev/full: No space left on device"},
         true},
        {"into a folder that is not there",
         {"--csv", "/nonexistent-folder/points.csv"},
         {"Cannot write /nonexistent-folder/points.csv: No such file or directory"},
         false},
        {"onto a folder", {"--csv", "/tmp"}, {"Cannot write /tmp: it is a folder"}, false},
        {"an empty name", {"--json", ""}, {"Cannot write '': No such file or directory"}, false},
        {"below a file",
         {"--csv", settings_.path().string() + "/points.csv"},
         {"Cannot write " + settings_.path().string() + "/points.csv: Not a directory"},
         false},
        {"a descriptor that is not open",
         {"--csv", "/dev/fd/9"},
         {"Cannot write /dev/fd/9: Bad file descriptor"},
         false},
        {"every one is told",
         {"--csv", "/tmp", "--json", "/nonexistent-folder/report.json"},
         {"Cannot write /tmp: it is a folder",
          "Cannot write /nonexistent-folder/report.json: No such file or directory"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!kDrawsCharts &&
            std::find(c.outputs.begin(), c.outputs.end(), "--png") != c.outputs.end()) {
            continue;
        }
        std::vector<std::string> arguments = {"sweep", "--settings", settings_.path()};
        arguments.insert(arguments.end(), c.outputs.begin(), c.outputs.end());
        const ProcessResult result = Run(arguments);
        EXPECT_EQ(result.status, 1);
        std::string expected = c.ran ? kWorkedEnding : "";
        for (const std::string& error : c.errors) {
            expected += error + "\n";
        }
        EXPECT_EQ(result.err, expected);
        if (c.ran) {
            EXPECT_TRUE(result.out.ends_with("b1=0.4251251817\n"));  // the log is whole
        } else {
            EXPECT_EQ(result.out, "");
        }
    }

    // The report's points wait in the temporary folder, which must take a file.
    const ProcessResult no_temporary =
        Run({"sweep", "--settings", settings_.path(), "--json", "/dev/null"},
            {"LC_ALL=C.UTF-8", "TMPDIR=/nonexistent-folder"});
    // /dev/null itself can be written; the failure belongs to TMPDIR, so the message names that
    // folder.
    EXPECT_EQ(no_temporary.status, 1);
    EXPECT_EQ(no_temporary.err,
              "Cannot write /dev/null: No such file or directory (in the temporary folder "
              "/nonexistent-folder)\n");
    EXPECT_EQ(no_temporary.out, "");
}

// Writes through a symbolic link onto a file with unusual permissions, and then to a new name. The
// link must survive, and its target must hold the new points and keep its mode.
TEST_F(CliTest, ReplacesAnOutputWithItsPermissionsAndThroughItsLink) {
    const TempFolder folder;
    const std::filesystem::path csv = folder.path() / "points.csv";
    const std::filesystem::path link = folder.path() / "latest.csv";
    WriteFile(csv, kOldPoints);
    // 0604 is a mode that a new file would not get under the umask of 022, so finding it
    // afterwards means it was carried over.
    std::filesystem::permissions(csv, std::filesystem::perms(0604));
    std::filesystem::create_symlink(csv, link);
    const std::filesystem::path fresh = folder.path() / "fresh.csv";
    // The mask belongs to the whole test process and is inherited by the child, so it is fixed for
    // the two runs and put back before the checks.
    const mode_t mask = umask(022);
    const ProcessResult result = Run({"sweep", "--settings", settings_.path(), "--csv", link});
    const ProcessResult second = Run({"sweep", "--settings", settings_.path(), "--csv", fresh});
    umask(mask);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, kWorkedEnding);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(ReadFile(csv).ends_with("\n7,1.16354513,125.13372,1000\n"));
    EXPECT_EQ(std::filesystem::status(csv).permissions(), std::filesystem::perms(0604));
    // A new file gets what the umask leaves of read and write for all, not a temporary's 0600.
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(std::filesystem::status(fresh).permissions(), std::filesystem::perms(0644));
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"fresh.csv", "latest.csv", "points.csv"}));
}

// One output failing does not hold back the other: the status is 1, yet the picture is there.
TEST_F(CliTest, WritesThePictureWhenThePointsFail) {
    if (!kDrawsCharts) {
        GTEST_SKIP() << "this build has no chart output";
    }
    const TempFolder folder;
    const std::filesystem::path png = folder.path() / "chart.png";
    const ProcessResult result =
        Run({"sweep", "--settings", settings_.path(), "--csv", "/dev/full", "--png", png});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, kWorkedEnding + "Cannot write /dev/full: No space left on device\n");
    EXPECT_TRUE(ReadFile(png).starts_with("\x89PNG"));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"chart.png"});
}

TEST_F(CliTest, LeavesAPreviousOutputWholeWhenAWriteFailsPartWay) {
    if (!kDrawsCharts) {
        GTEST_SKIP() << "this build has no chart output";
    }
    // Writes beyond 4 KiB fail: the points fit, the picture does not.
    const std::filesystem::path prlimit = "/usr/bin/prlimit";
    if (!std::filesystem::exists(prlimit)) {
        GTEST_SKIP() << "no prlimit to limit the size of the files written";
    }
    const TempFolder folder;
    const std::filesystem::path csv = folder.path() / "points.csv";
    const std::filesystem::path png = folder.path() / "chart.png";
    WriteFile(png, kOldPicture);
    // prlimit sets the limit on the program it runs, not on the tests. Going past the limit also
    // raises SIGXFSZ, whose default action ends the process, so the ordinary status 1 below
    // requires the program not to die of it.
    const ProcessResult result =
        RunProcess(prlimit, {"--fsize=4096", kCli, "sweep", "--settings", settings_.path(), "--csv",
                             csv, "--png", png});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, kWorkedEnding + "Cannot write " + png.string() + ": File too large\n");
    EXPECT_TRUE(ReadFile(csv).ends_with("\n7,1.16354513,125.13372,1000\n"));
    // The old picture is still complete, which needs the new one to be written somewhere else
    // first and put in place only once it is whole.
    EXPECT_EQ(ReadFile(png), kOldPicture);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"chart.png", "points.csv"}));
}

// Both outputs exist beforehand and neither can be replaced; the sweep must leave both as they
// were and take its unfinished files away.
TEST_F(CliTest, LeavesPreviousOutputsWholeOnAFullDisk) {
    if (!kDrawsCharts) {
        GTEST_SKIP() << "this build has no chart output";
    }
    const TempFolder folder;
    // A small file system of its own, which root may mount; the points file fits it, then the
    // disk is filled.
    if (geteuid() != 0 || mount("tmpfs", folder.path().c_str(), "tmpfs", 0, "size=16k") != 0) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    const std::filesystem::path csv = folder.path() / "points.csv";
    const std::filesystem::path png = folder.path() / "chart.png";
    WriteFile(csv, kOldPoints);
    WriteFile(png, kOldPicture);
    {
        // The enclosing block closes the filler before the sweep starts, so no bytes are left
        // waiting in its buffer. The loop offers 64 KiB to a file system of 16 KiB and stops at
        // the first write that fails.
        std::ofstream filler(folder.path() / "filler", std::ios::binary);
        const std::string block(1024, 'x');
        for (int i = 0; i < 64 && filler.write(block.data(), 1024); ++i) {
        }
    }
    const ProcessResult result =
        Run({"sweep", "--settings", settings_.path(), "--csv", csv, "--png", png});
    // Gathered before the unmount, because the files vanish with the file system.
    const std::vector<std::string> names = folder.Names();
    const std::string points = ReadFile(csv);
    const std::string picture = ReadFile(png);
    umount(folder.path().c_str());

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, kWorkedEnding + "Cannot write " + csv.string() +
                              ": No space left on device\n" + "Cannot write " + png.string() +
                              ": No space left on device\n");
    EXPECT_EQ(points, kOldPoints);
    EXPECT_EQ(picture, kOldPicture);
    EXPECT_EQ(names, (std::vector<std::string>{"chart.png", "filler", "points.csv"}));
}

// Refuses the run before it starts when an output would land on the settings file, however the
// path is spelled. The hard link can be recognised only by the identity of the file, since its
// path resolves to a different name.
TEST_F(CliTest, RefusesOutputsThatNameTheSettingsFileOrEachOther) {
    const TempFolder folder;
    const std::filesystem::path settings = folder.path() / "settings.txt";
    WriteFile(settings, kWorkedSettings);
    std::filesystem::create_symlink(settings, folder.path() / "link.txt");
    std::filesystem::create_hard_link(settings, folder.path() / "hard.txt");
    std::filesystem::create_directory(folder.path() / "sub");
    const std::string dir = folder.path().string();

    struct Case {
        const char* name;
        std::vector<std::string> outputs;
        std::string why;
    };

    const Case cases[] = {
        {"the same path", {"--csv", settings}, "--csv " + settings.string()},
        {"through . and ..",
         {"--png", dir + "/./sub/../settings.txt"},
         "--png " + dir + "/./sub/../settings.txt"},
        {"a symbolic link", {"--csv", dir + "/link.txt"}, "--csv " + dir + "/link.txt"},
        {"a hard link", {"--png", dir + "/hard.txt"}, "--png " + dir + "/hard.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"sweep", "--settings", settings};
        arguments.insert(arguments.end(), c.outputs.begin(), c.outputs.end());
        const ProcessResult result = Run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");  // nothing ran
        EXPECT_EQ(result.err, "modal-synth-cli: " + c.why +
                                  " names the settings file; it is not overwritten\n");
        EXPECT_EQ(ReadFile(settings), kWorkedSettings);
    }

    // This file does not exist yet, so there is no file identity to compare, and the two spellings
    // have to be resolved to one path.
    const std::string out = dir + "/out";
    const ProcessResult both =
        Run({"sweep", "--settings", settings, "--csv", out, "--png", dir + "/sub/../out"});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err,
              "modal-synth-cli: --csv and --png name the same file " + dir + "/sub/../out\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

// None of these stops the program: it takes the defaults, names the reason in a warning and ends
// with status 0.
TEST_F(CliTest, ReadsAnythingButARegularFileAsNoFileAndSaysSo) {
    const TempFolder folder;
    const std::filesystem::path fifo = folder.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::filesystem::path settings;
        const char* reason;
    };

    // An endless device would be read for ever, a FIFO without a writer would block.
    const Case cases[] = {
        {"missing", folder.path() / "missing.txt", "No such file or directory"},
        {"a folder", folder.path(), "it is a folder"},
        {"a FIFO without a writer", fifo, "it is not a regular file"},
        {"an endless device", "/dev/zero", "it is not a regular file"},
        {"a random device", "/dev/urandom", "it is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult result = Run({"params", "--settings", c.settings, "2"});
        EXPECT_EQ(result.status, 0);
        // The values on the second line default to 0.1, factor and tfinite to 10, so dt = 0.1 / 10
        // = 0.01. Ke = 8·0.1/0.1 = 8 and b2 = (0.6 - 0.1)/(0.1·8) = 0.625.
        EXPECT_EQ(result.out,
                  "Расчет будет выполнен для следующих исходных данных:\n"
                  "x1=0.100 f0=0.100 Ku=0.100 Kf=0.100 part=0.100 u0=0.100 a2=0.100 a1=0.100\n"
                  "Параметры интегрирования:\n"
                  "Кратность dt=10 dt=0.0100 сек tfinite=10.00 сек\n"
                  "Для степени устойчивости alfa=2.00000 Ke=8.00000 b2=0.62500 b1=0.25000\n");
        EXPECT_EQ(result.err, "modal-synth-cli: warning: cannot read the settings file " +
                                  c.settings.string() + " (" + c.reason +
                                  "): every value takes its default\n");
    }
}

// A value that cannot be read is replaced by its default and the run goes on with status 0; the
// warning names the section, the key, the text and the default.
TEST_F(CliTest, WarnsOfValuesThatAreNoNumbers) {
    struct Case {
        const char* name;
        const char* locale;
        const char* settings;
        const char* err;
    };

    // The locale decides what is a number: with a comma locale Ku=1,5 is accepted and only
    // part=0.05 draws a warning. An escape character in a value is shown as \x1B, so it does not
    // act on the terminal that displays the warning. An empty value draws none, quoted or not.
    const Case cases[] = {
        {"a point under a comma locale", "LC_ALL=ru_RU.UTF-8", "[Data]\npart=0.05\nKu=1,5\n",
         "modal-synth-cli: warning: [Data] part=0.05 is not a number with the decimal "
         "separator ','; the default 0.1 is used\n"},
        {"a fraction where an integer goes", "LC_ALL=C.UTF-8", "[Model]\ntfinite=12.5\n",
         "modal-synth-cli: warning: [Model] tfinite=12.5 is not an integer; the default 10 is "
         "used\n"},
        {"control characters are shown escaped", "LC_ALL=C.UTF-8", "[Data]\nKu=\"\x1b[2J\"\n",
         "modal-synth-cli: warning: [Data] Ku=\\x1B[2J is not a number with the decimal "
         "separator '.'; the default 0.1 is used\n"},
        {"empty values say nothing", "LC_ALL=C.UTF-8", "[Data]\nKu=\nx1=\"\"\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.Write(c.settings);
        const ProcessResult result =
            Run({"params", "--settings", settings_.path(), "2"}, {c.locale});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, c.err);
        EXPECT_TRUE(result.out.starts_with("Расчет будет выполнен"));
    }
}

// A step that is not above zero refuses the sweep outright, so, unlike a fault part way, it leaves
// the previous points file untouched.
TEST_F(CliTest, FailsARefusedSweepAndKeepsTheOutputs) {
    struct Case {
        const char* change;
        const char* refusal;
    };

    const Case cases[] = {
        {"part=-0.05", "Шаг интегрирования dt=-0.0050 сек должен быть больше нуля"},
        {"alfastep=0", "Шаг alfastep=0.00000 должен быть больше нуля"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        std::string text(kWorkedSettings);
        // For part=-0.05 this gives the key part. The leading line break in the search keeps it
        // from matching the tail of a longer key, and the + 1 steps over that break; the key has
        // to be in the worked settings.
        const std::string key = std::string(c.change).substr(0, std::string(c.change).find('='));
        const std::size_t at = text.find("\n" + key + "=") + 1;
        text.replace(at, text.find('\n', at) - at, c.change);
        settings_.Write(text);
        const TempFile csv(kOldPoints);
        const ProcessResult result =
            Run({"sweep", "--settings", settings_.path(), "--csv", csv.path()});
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.out.ends_with(std::string(c.refusal) + "\n"));
        EXPECT_EQ(result.err, std::string(c.refusal) + "\n");
        EXPECT_EQ(csv.Read(), kOldPoints);
    }
}

// 1 + 1e-30 rounds back to 1, so alfa cannot move on after the first run. The sweep fails with
// status 1, but that run was drawn, so the points file is replaced and holds it.
TEST_F(CliTest, FailsASweepWhoseStepIsLostAndKeepsWhatItDrew) {
    std::string text(kWorkedSettings);
    text.replace(text.find("alfastep=0.5"), 12, "alfastep=1e-30");
    settings_.Write(text);
    const TempFile csv(kOldPoints);
    const TempFile json;
    const ProcessResult result =
        Run({"sweep", "--settings", settings_.path(), "--csv", csv.path(), "--json", json.path()});
    const std::string line = "Шаг alfastep=0.0000000000 слишком мал: alfa=1.00000 больше не растет";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "alfa перестала расти при alfa=1.00000: развертка окончена\n" + line + "\n");
    // The log is the window's: the line, then the report of the one run drawn.
    EXPECT_EQ(result.out, kWorkedEcho + "Выполняю расчет...\n" + line +
                              "\n"
                              "Минимум e=3.05573 достигнут при alfa=1.000\n"
                              "Результаты синтеза:\n"
                              "alfa**=1.000 > alfa*=1.000, значит alfaопт=1.000\n"
                              "Минимально возможная ошибка e(1.000)=3.05573\n"
                              "Для оптимальной степени устойчивости alfaопт=1.00000 Ke=0.10000 "
                              "b2=-1.9999998808 b1=-7.0000000000\n");
    EXPECT_EQ(csv.Read(), "alfa,e,umax,u0\n1,3.05572939,0.265934616,1000\n");
    const std::string report = json.Read();
    EXPECT_NE(report.find(R"("ending":{"kind":"alfa_step_lost","line":")" + line +
                          R"(","stop":"alfa_step_lost","alfa":1.0})"),
              std::string::npos);
    EXPECT_NE(report.find(R"("optimum":{"alfa":1.0,)"), std::string::npos);
}

/// The worked settings as Notepad saves them as "Unicode".
std::string WorkedSettingsInUtf16(bool big_endian) {
    // The byte order mark, which tells a reader which byte of a pair comes first.
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : kWorkedSettings) {
        // Adds the carriage return of a Windows line end before the line feed. The length 2 is
        // needed because a string built from the bare literal would stop at its zero byte.
        if (c == '\n') {
            bytes += big_endian ? std::string("\0\r", 2) : std::string("\r\0", 2);
        }
        // Pairs the character with a zero byte, which is right for ASCII text: x becomes 00 78 in
        // big-endian order and 78 00 in little-endian.
        bytes += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return bytes;
}

// The two encodings have to give the same echo as the plain file, without a warning. An empty file
// or one of notes can be read but sets nothing, which gets a different warning from a file that
// cannot be read.
TEST_F(CliTest, ReadsASettingsFileSavedAsUtf16AndWarnsOfOneWithNothingInIt) {
    const std::string defaults =
        "Расчет будет выполнен для следующих исходных данных:\n"
        "x1=0.100 f0=0.100 Ku=0.100 Kf=0.100 part=0.100 u0=0.100 a2=0.100 a1=0.100\n"
        "Параметры интегрирования:\n"
        "Кратность dt=10 dt=0.0100 сек tfinite=10.00 сек\n";

    struct Case {
        const char* name;
        std::string text;
        std::string echo;
        bool warns;
    };

    const Case cases[] = {
        {"UTF-16, little-endian", WorkedSettingsInUtf16(false), kWorkedEcho, false},
        {"UTF-16, big-endian", WorkedSettingsInUtf16(true), kWorkedEcho, false},
        {"empty", "", defaults, true},
        {"notes only", "plant data to come\n", defaults, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.Write(c.text);
        const ProcessResult result = Run({"params", "--settings", settings_.path(), "2"});
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(result.out.starts_with(c.echo));
        EXPECT_EQ(result.err, c.warns ? "modal-synth-cli: warning: the settings file " +
                                            settings_.path().string() +
                                            " holds no line with a section or a key: every value "
                                            "takes its default\n"
                                      : "");
    }
}

#ifdef MODAL_HAS_PICTURE_MODULE
// Places a fake module beside a copy of the program, under the name the program loads. The fake
// writes text instead of an image: the entry point it was called through, then the points it
// received, which must agree with the points file.
TEST_F(CliTest, HandsThePictureItsPointsToReadBackOrAllAtOnceToAnOlderModule) {
    struct Case {
        const char* module;
        const char* entry;  // the entry point the module says it was called through
    };

    for (const Case& c :
         {Case{MODAL_FAKE_PICTURE_V5, "streamed"}, Case{MODAL_FAKE_PICTURE_V3, "in memory"}}) {
        SCOPED_TRACE(c.entry);
        const TempFolder folder;
        std::filesystem::copy_file(kCli, folder.path() / "modal-synth-cli");
        std::filesystem::copy_file(c.module, folder.path() / "modal-synth-png.so");
        const std::filesystem::path csv = folder.path() / "points.csv";
        const std::filesystem::path png = folder.path() / "chart.png";
        const ProcessResult result =
            RunProcess((folder.path() / "modal-synth-cli").string(),
                       {"sweep", "--settings", settings_.path(), "--csv", csv, "--png", png},
                       {"LC_ALL=C.UTF-8"});
        ASSERT_EQ(result.status, 0) << result.err;

        // Every drawn point of each series, in the order drawn, as the points file has them.
        std::vector<std::string> series(3);
        std::istringstream rows(ReadFile(csv));
        std::string row;
        std::getline(rows, row);  // the header
        while (std::getline(rows, row)) {
            std::vector<std::string> cells;
            std::istringstream cell_text(row);
            for (std::string cell; std::getline(cell_text, cell, ',');) {
                cells.push_back(cell);
            }
            ASSERT_EQ(cells.size(), 4u);
            for (std::size_t i = 0; i < series.size(); ++i) {
                // Series 0, 1 and 2 are e, umax and u0 against alfa. The row
                // 1,3.05572939,0.265934616,1000 adds 0,1,3.05572939 to the first, 1,1,0.265934616
                // to the second and 2,1,1000 to the third.
                series[i] += std::to_string(i) + "," + cells[0] + "," + cells[i + 1] + "\n";
            }
        }
        // The series come one after another, not mixed point by point, whichever entry point is
        // used.
        EXPECT_EQ(ReadFile(png), std::string(c.entry) + "\n" + series[0] + series[1] + series[2]);
    }
}
#endif

}  // namespace
}  // namespace modal::testing
