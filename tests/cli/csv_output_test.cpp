/*
 * Pins the exact CSV text of two writers: sweep points go through SweepOutputs into an OutputFile
 * and are read back from disk, while history rows are appended to a string and compared in memory.
 */
#include "cli/csv_output.h"

#include <string>

#include <gtest/gtest.h>

#include "cli/output_file.h"
#include "cli/sweep_outputs.h"
#include "engine/core/run_history.h"
#include "engine/sweep/sweep_view.h"
#include "tests/support/temp_file.h"

namespace modal::cli {
namespace {

using modal::testing::TempFile;

TEST(CsvOutputTest, WritesARowPerDrawnAlfaWithEveryDigitOfItsFloats) {
    const TempFile file;
    {
        OutputFile csv(file.path());
        SweepOutputs drawn(&csv, nullptr, nullptr);
        // Both values are exact in binary and print short, but 0.1f * alfa is not: 0.1f needs nine
        // significant digits, 0.100000001, to read back as the same float.
        for (const float alfa : {1.0f, 1.5f}) {
            drawn.TakePoint({alfa, 0.1f * alfa, 3e38f, 1000.0f, std::nullopt, std::nullopt});
        }
        drawn.FinishCsv();
        EXPECT_EQ(csv.Commit(), "");
    }
    EXPECT_EQ(file.Read(),
              "alfa,e,umax,u0\n"
              "1,0.100000001,3.00000001e+38,1000\n"
              "1.5,0.150000006,3.00000001e+38,1000\n");

    // A sweep that drew nothing still writes the header.
    {
        // Reuses the path that already holds two rows, so the header-only result also shows that a
        // commit replaces old content instead of appending.
        OutputFile csv(file.path());
        SweepOutputs drawn(&csv, nullptr, nullptr);
        drawn.FinishCsv();
        EXPECT_EQ(csv.Commit(), "");
    }
    EXPECT_EQ(file.Read(), "alfa,e,umax,u0\n");
}

TEST(CsvOutputTest, WritesARowPerStep) {
    std::string text = kHistoryCsvHeader;
    // The float nearest 0.005 lies just below it, hence 0.00499999989 in the expected row.
    AppendHistoryCsvRow(text, {0.005f, 0.0f, 0.0f, 0.0f, 0.0f, 0.005f});
    AppendHistoryCsvRow(text, {0.01f, 1e-7f, -2.5f, 100.0f, -12.5f, 0.00999999f});
    EXPECT_EQ(text,
              "t,x,x_d,x_dd,u,s\n"
              "0.00499999989,0,0,0,0,0.00499999989\n"
              "0.00999999978,1.00000001e-07,-2.5,100,-12.5,0.00999999046\n");
}

}  // namespace
}  // namespace modal::cli
