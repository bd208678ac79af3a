/*
 * Checks how the program answers calls for help and version, arguments it has to refuse, and a
 * request for a picture. A refused call gives status 2 and leaves standard output empty; the
 * outcome of the picture test depends on MODAL_CLI_WITH_CHART at compile time.
 */
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/cli_fixture.h"

namespace modal::testing {
namespace {

using UsageTest = CliFixture;

TEST_F(UsageTest, HelpStartsWithTheUsageAndSaysWhatEachStatusMeans) {
    // The program refuses draw with one line on the mistake and then the usage text. The help has
    // to begin with everything after that first line break.
    const ProcessResult usage_error = Run({"draw"});
    ASSERT_EQ(usage_error.status, 2);
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const ProcessResult help = Run({option});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        // A usage error names the mistake in one line before the usage text.
        EXPECT_TRUE(help.out.starts_with(usage_error.err.substr(usage_error.err.find('\n') + 1)));
        for (const char* text : {"modal-synth-cli sweep --settings", "modal-synth-cli params 6.5",
                                 "modal-synth-cli run --csv", "Exit status:", "  0  success",
                                 "  1  an arithmetic fault", "  2  a usage error"}) {
            EXPECT_NE(help.out.find(text), std::string::npos) << text;
        }
    }
    const ProcessResult version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    // regex_match() has to cover the whole output, so a second line or a third version number
    // fails.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("modal-synth-cli [0-9]+\\.[0-9]+\n")))
        << version.out;
}

TEST_F(UsageTest, RefusesRunArgumentsItCannotUse) {
    // These are a missing ALFA, two of them, an option without its file, an option given twice,
    // and --json with the commands params and sweep.
    const std::vector<std::vector<std::string>> cases = {
        {"run"},
        {"run", "1", "2"},
        {"run", "--json"},
        {"run", "--json", "a.json", "--json", "b.json", "2"},
        {"params", "--json", "a.json"},
        {"sweep", "--json", "a.json", "2"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const ProcessResult result = Run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(UsageTest, RunDrawsItsPictureWhereThePictureModuleIs) {
    const TempFile png("", ".png");
    const ProcessResult result =
        Run({"run", "--settings", settings_.path(), "--png", png.path(), "2"});
    // The help names --png in either build, even where drawing fails.
    EXPECT_NE(Run({"--help"})
                  .out.find("[--csv FILE] [--png FILE] [--json FILE]\n"
                            "                              [--bode FILE] ALFA"),
              std::string::npos);
#ifdef MODAL_CLI_WITH_CHART
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(png.Read().starts_with("\x89PNG"));
#else
    // Without the module the log is still written, and the failure is told.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Cannot draw the chart"), std::string::npos);
#endif
}

}  // namespace
}  // namespace modal::testing
