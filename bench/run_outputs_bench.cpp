// What run's outputs cost on a run far longer than its history: some 23 million steps, of which
// the files take the first million. The files are written as the run goes, so their peak
// memory stays within a fixed margin of the run's without them.
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/cli_process.h"
#include "tests/support/temp_file.h"

namespace modal {
namespace {

/// The outputs of one benchmark, by state.range(0): bit 0 --csv, bit 1 --json, bit 2 --png.
std::string OutputsLabel(long outputs) {
    std::string label;
    for (const auto& [bit, name] : {std::pair{1L, "csv"}, {2L, "json"}, {4L, "png"}}) {
        if ((outputs & bit) != 0) {
            label += label.empty() ? name : std::string("+") + name;
        }
    }
    return label.empty() ? "no output" : label;
}

/// The peak memory of the same run with no output at all, measured once.
double BarePeakMib(const std::vector<std::string>& run) {
    static const double peak = RunCli(run).peak_mib;
    return peak;
}

/// `run --set part=1e-10 5` on the shipped example: the clock stalls after some 23 million steps.
/// Reports the process's peak memory and what the outputs add to that of the bare run.
void BM_LongRunOutputs(benchmark::State& state) {
    const std::vector<std::string> run = {"run",   "--settings", MODAL_EXAMPLE,
                                          "--set", "part=1e-10", "5"};
    const testing::TempFile csv({}, ".csv");
    const testing::TempFile json({}, ".json");
    const testing::TempFile png({}, ".png");
    std::vector<std::string> arguments = run;
    if ((state.range(0) & 1) != 0) {
        arguments.insert(arguments.end() - 1, {"--csv", csv.path()});
    }
    if ((state.range(0) & 2) != 0) {
        arguments.insert(arguments.end() - 1, {"--json", json.path()});
    }
    if ((state.range(0) & 4) != 0) {
        arguments.insert(arguments.end() - 1, {"--png", png.path()});
    }
    const double bare = BarePeakMib(run);
    for (auto _ : state) {
        const std::optional<CliRun> cli = MeasureCli(state, arguments);
        if (!cli) {
            return;
        }
        state.counters["over_bare_MiB"] = cli->peak_mib - bare;
    }
    state.SetLabel(OutputsLabel(state.range(0)));
}

BENCHMARK(BM_LongRunOutputs)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(7)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace modal

BENCHMARK_MAIN();
