// The everyday sweep as the user meets it on the command line: the shipped example run by a
// whole modal-synth-cli process, start-up included. Read the median.
#include <benchmark/benchmark.h>

#include "tests/support/process.h"

namespace {

void BM_ExampleSweepProcess(benchmark::State& state) {
    for (auto _ : state) {
        const modal::testing::ProcessResult result =
            modal::testing::RunProcess(MODAL_CLI_PATH, {"sweep", "--settings", MODAL_EXAMPLE});
        if (result.status != 0) {
            state.SkipWithError("the sweep failed");
            break;
        }
    }
}

BENCHMARK(BM_ExampleSweepProcess)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(30)
    ->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
