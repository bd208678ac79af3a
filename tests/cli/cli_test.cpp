#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/temp_file.h"

namespace modal::testing {
namespace {

const std::string kCli = MODAL_CLI_PATH;

const std::string kWorkedEcho =
    "Расчет будет выполнен для следующих исходных данных:\n"
    "x1=1.000 f0=0.000 Ku=1.000 Kf=0.000 part=0.050 u0=1000.000 a2=0.100 a1=0.500\n"
    "Параметры интегрирования:\n"
    "Кратность dt=10 dt=0.0050 сек tfinite=10.00 сек\n";

class CliTest : public ::testing::Test {
protected:
    ProcessResult Run(std::vector<std::string> arguments,
                      const std::vector<std::string>& environment = {"LC_ALL=C.UTF-8"}) {
        return RunProcess(kCli, arguments, environment);
    }

    TempFile settings_{kWorkedSettings};
};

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

TEST_F(CliTest, RefusesArgumentsItCannotUse) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"draw"},
        {"params"},
        {"params", "1", "2"},
        {"params", "--csv", "out.csv", "1"},
        {"sweep", "extra"},
        {"sweep", "--settings"},
        {"sweep", "--settings", "a.txt", "--settings", "b.txt"},
        {"sweep", "--colour", "red"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const ProcessResult result = Run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("usage: modal-synth-cli sweep"));
    }
}

TEST_F(CliTest, SweepPrintsTheReportAndWritesThePoints) {
    const TempFile csv;
    const ProcessResult result =
        Run({"sweep", "--settings", settings_.path(), "--csv", csv.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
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
    EXPECT_EQ(std::count(points.begin(), points.end(), '\n'), 14);
}

TEST_F(CliTest, SweepKeepsThePointsDrawnBeforeAFault) {
    const TempFile faulty(
        "[Data]\nx1=3e38\nKu=1\npart=0.05\nu0=1000\n[L1P]\na2=0.1\na1=0.5\n"
        "[alfa]\nalfa1=6.5\nalfa2=10\nalfastep=0.5\n[Model]\nfactor=10\ntfinite=10\n");
    const TempFile csv;
    const ProcessResult result = Run({"sweep", "--settings", faulty.path(), "--csv", csv.path()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Floating point overflow.\n");
    EXPECT_TRUE(result.out.ends_with("Выполняю расчет...\n"));
    EXPECT_EQ(csv.Read(), "alfa,e,umax,u0\n6.5,1.48750817e+38,27.949625,1000\n");
}

TEST_F(CliTest, SweepSaysWhenItCannotWriteThePoints) {
    const ProcessResult result =
        Run({"sweep", "--settings", settings_.path(), "--csv", "/nonexistent-folder/points.csv"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.starts_with("Cannot write /nonexistent-folder/points.csv: "));
}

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
    EXPECT_TRUE(result.err.starts_with("Cannot draw the chart: ")) << result.err;
    EXPECT_NE(result.err.find("modal-synth-png.so"), std::string::npos) << result.err;
    // The log and the points are not lost for the want of a picture.
    EXPECT_TRUE(result.out.ends_with("b1=0.4251251817\n"));
    EXPECT_TRUE(csv_written);
    EXPECT_FALSE(png_written);
}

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

TEST_F(CliTest, ReadsNumbersByTheLocaleAndPrintsThemWithAPoint) {
    settings_.Write("[Data]\nx1=1\nKu=1\npart=0,05\n[L1P]\na2=0,1\na1=0.5\n[Model]\nfactor=10\n");
    const std::vector<std::string> russian = {"LC_ALL=ru_RU.UTF-8"};
    const ProcessResult result = Run({"params", "--settings", settings_.path(), "6,5"}, russian);
    EXPECT_EQ(result.status, 0);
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
    EXPECT_EQ(csv.Read(),
              "alfa,e,umax,u0\n1,3.05572939,0.265934616,1000\n1.5,2.02776718,0.417331636,1000\n");
}

}  // namespace
}  // namespace modal::testing
