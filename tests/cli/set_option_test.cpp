/*
 * Runs the command-line program with --set KEY=VALUE options and checks what it prints, warns of
 * and refuses. For values the file could also hold, the reference is the program itself: the same
 * value is written into the settings file, the program is run again, and the two results have to
 * agree in status, output and errors. Warnings, a missing settings file and refused keys are
 * compared with fixed texts instead. Runs that read a settings file share the fixture's settings_,
 * so its contents at the moment of Run() decide the result.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/cli_fixture.h"

namespace modal::testing {
namespace {

using SetOptionTest = CliFixture;

TEST_F(SetOptionTest, ReadsEachValueAsIfTheFileSaidSo) {
    struct Case {
        const char* name;
        std::vector<std::string> sets;     // the arguments after --settings FILE
        std::vector<std::string> changes;  // the same values written into the file
        const char* locale;
    };

    // A key may come in any case and more than once: a2=0.3, a1=0.7, A2=0.2 has to end as a2=0.2
    // and a1=0.7, because A2 names the same key as a2 and the later value replaces the earlier. A
    // bad value belongs here too, since it must fail in the same way by either route.
    const Case cases[] = {
        {"a real", {"--set", "u0=10"}, {"u0=10"}, "LC_ALL=C.UTF-8"},
        {"an integer", {"--set", "factor=20"}, {"factor=20"}, "LC_ALL=C.UTF-8"},
        {"the key in any case", {"--set", "PART=0.1"}, {"part=0.1"}, "LC_ALL=C.UTF-8"},
        {"the last of a key wins",
         {"--set", "a2=0.3", "--set", "a1=0.7", "--set", "A2=0.2"},
         {"a2=0.2", "a1=0.7"},
         "LC_ALL=C.UTF-8"},
        {"blanks and quotes as the file has them",
         {"--set", "Ku= '2' "},
         {"Ku=2"},
         "LC_ALL=C.UTF-8"},
        {"blanks around the key as the file has them",
         {"--set", " part\t=0.1"},
         {"part=0.1"},
         "LC_ALL=C.UTF-8"},
        {"the locale's separator", {"--set", "part=0,1"}, {"part=0,1"}, "LC_ALL=ru_RU.UTF-8"},
        {"not a number", {"--set", "Ku=abc"}, {"Ku=abc"}, "LC_ALL=C.UTF-8"},
        {"a point under a comma locale", {"--set", "part=0.1"}, {"part=0.1"}, "LC_ALL=ru_RU.UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first run needs the unchanged file, and the previous case has left its own changes
        // in it.
        settings_.Write(std::string(kWorkedSettings));
        std::vector<std::string> arguments = {"params", "--settings", settings_.path()};
        arguments.insert(arguments.end(), c.sets.begin(), c.sets.end());
        arguments.emplace_back("2");
        const ProcessResult result = Run(arguments, {c.locale});

        // Only now does the file get the values; written before the first run, they would hide a
        // --set that does nothing.
        settings_.Write(WorkedSettingsWith(c.changes));
        const ProcessResult expected =
            Run({"params", "--settings", settings_.path(), "2"}, {c.locale});
        EXPECT_EQ(result.status, expected.status);
        EXPECT_EQ(result.out, expected.out);
        EXPECT_EQ(result.err, expected.err);
        // The equalities above would also hold if both routes ignored the value. The output must
        // therefore differ from that of the untouched worked settings, which shows that the value
        // was applied.
        EXPECT_NE(result.out, kWorkedEchoLines +
                                  "Для степени устойчивости alfa=2.00000 Ke=0.80000 "
                                  "b2=0.12500 b1=0.25000\n");
    }
}

TEST_F(SetOptionTest, WarnsOfAValueThatIsNoNumberAsTheFileWould) {
    struct Case {
        const char* set;
        const char* warning;
        const char* echo;
    };

    const Case cases[] = {
        {"Ku=abc",
         "[Data] Ku=abc is not a number with the decimal separator '.'; the default 0.1 is used",
         " Ku=0.100 "},
        // A requirement has no default: it is asked for or not.
        {"gain_db=6dB",
         "[Margins] gain_db=6dB is not a number with the decimal separator '.'; it is left out",
         " Ku=1.000 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        const ProcessResult result =
            Run({"params", "--settings", settings_.path(), "--set", c.set, "2"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, std::string("modal-synth-cli: warning: ") + c.warning + "\n");
        // The blanks around the echo pin the whole printed number. For gain_db, the echo of Ku
        // shows that the file's other values still count.
        EXPECT_NE(result.out.find(c.echo), std::string::npos);
    }
}

TEST_F(SetOptionTest, WarnsOfValuesCutOrGivenEmpty) {
    struct Case {
        const char* name;
        std::vector<std::string> sets;
        std::vector<std::string> changes;  // to the worked file
        const char* warning;
        const char* echo;  // of the value read
    };

    // The value is 2047 zeros and a 5, 2048 bytes in all. Cut to 2047 it loses the 5 and reads as
    // 0; were the tail kept, the echo would be x1=5.000.
    const std::string long_x1 = "x1=" + std::string(2047, '0') + "5";
    // An empty value does not fall back on the file: part is 0.050 in the worked settings, yet
    // --set part= gives the default, echoed as 0.100.
    const Case cases[] = {
        {"an unset shell variable",
         {"--set", "part="},
         {},
         "--set part= is empty: part reads as 0.1",
         " part=0.100 "},
        {"an integer given blanks",
         {"--set", "Factor= "},
         {},
         "--set factor= is empty: factor reads as 10",
         "Кратность dt=10 "},
        {"a requirement given empty",
         {"--set", "plant_error="},
         {},
         "--set plant_error= is empty: plant_error is left out",
         " part=0.050 "},
        {"a long value given",
         {"--set", long_x1},
         {},
         "--set x1= is 2048 bytes long: only its first 2047 are read",
         "x1=0.000 "},
        {"a long value in the file",
         {},
         {long_x1},
         "[Data] x1= is 2048 bytes long: only its first 2047 are read",
         "x1=0.000 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.Write(WorkedSettingsWith(c.changes));
        std::vector<std::string> arguments = {"params", "--settings", settings_.path()};
        arguments.insert(arguments.end(), c.sets.begin(), c.sets.end());
        arguments.emplace_back("2");
        const ProcessResult result = Run(arguments);
        EXPECT_EQ(result.status, 0);
        // The whole of standard error is compared, so a second warning for the same value fails
        // the test as well.
        EXPECT_EQ(result.err, std::string("modal-synth-cli: warning: ") + c.warning + "\n");
        EXPECT_NE(result.out.find(c.echo), std::string::npos) << result.out;
    }
}

TEST_F(SetOptionTest, SuppliesTheValuesWithoutASettingsFile) {
    const std::string missing = settings_.path().string() + ".missing";
    const ProcessResult result =
        Run({"params", "--settings", missing, "--set", "a2=0.1", "--set", "a1=0.5", "--set", "Ku=1",
             "--set", "x1=1", "--set", "part=0.05", "2"});
    EXPECT_EQ(result.status, 0);
    // The unreadable file is still told of; the values come from --set and the defaults.
    EXPECT_TRUE(result.err.starts_with("modal-synth-cli: warning: cannot read the settings file"));
    // f0, Kf and u0 were not given and show their default 0.100; the other five are the --set
    // values.
    EXPECT_EQ(Lines(result.out).at(1),
              "x1=1.000 f0=0.100 Ku=1.000 Kf=0.100 part=0.050 u0=0.100 a2=0.100 a1=0.500");
    EXPECT_EQ(Lines(result.out).back(),
              "Для степени устойчивости alfa=2.00000 Ke=0.80000 b2=0.12500 b1=0.25000");
}

TEST_F(SetOptionTest, ReachesEveryCommand) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"sweep"}, {"params", "2"}, {"run", "2"}}) {
        SCOPED_TRACE(command.front());
        std::vector<std::string> arguments = command;
        // The options go between the command and its ALFA, where it has one; sweep is run without.
        arguments.insert(arguments.begin() + 1,
                         {"--settings", settings_.path().string(), "--set", "tfinite=3"});
        const ProcessResult result = Run(arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(Lines(result.out).at(3), "Кратность dt=10 dt=0.0050 сек tfinite=3.00 сек");
    }
}

TEST_F(SetOptionTest, RefusesWhatIsNoKeyOfTheFile) {
    struct Case {
        std::vector<std::string> arguments;
        const char* why;
    };

    const std::string keys =
        " (x1, f0, Ku, Kf, part, u0, a2, a1, alfa1, alfa2, alfastep, factor, tfinite, gain_db, "
        "phase_deg, plant_error)";
    // Blanks are dropped around a key but not inside it, so 'x 1' stays unknown. --set takes the
    // next argument whatever it looks like, which is why '--csv' is reported as its value.
    const Case cases[] = {
        {{"sweep", "--set", "colour=red"}, "--set: unknown key 'colour'"},
        {{"sweep", "--set", "dt=0.1"}, "--set: unknown key 'dt'"},
        {{"sweep", "--set", "=1"}, "--set: unknown key ''"},
        {{"sweep", "--set", "x 1=1"}, "--set: unknown key 'x 1'"},
        {{"params", "--set", "part", "1"}, "--set takes KEY=VALUE, not 'part'"},
        {{"run", "--set", "--csv", "a.csv", "1"}, "--set takes KEY=VALUE, not '--csv'"},
        {{"sweep", "--set"}, "--set needs KEY=VALUE"},
        {{"sweep", "--set=x1=1"}, "--set takes its value as the next argument: --set x1=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const ProcessResult result = Run(c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        const std::string first = result.err.substr(0, result.err.find('\n'));
        const std::string why = std::string("modal-synth-cli: ") + c.why;
        // Either form of the first line passes: the reason alone, or the reason followed by the
        // list of keys.
        EXPECT_TRUE(first == why || first == why + keys) << first;
    }
}

}  // namespace
}  // namespace modal::testing
