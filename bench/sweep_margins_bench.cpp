// What every point's margins cost a sweep: the shipped example's plant swept densely from alfa 1
// to 7 (W4 at 100,000 points), once with each point's spectral radius only, as sweep --json
// had it before the margins, and once with its margins too, as sweep --json has it now, in one
// run, on every core; and the command line's sweep --json as a whole process.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/cli_process.h"
#include "engine/engine.h"
#include "engine/sweep/sweep_view.h"
#include "tests/support/temp_file.h"

namespace modal {
namespace {

/// A view that keeps nothing: what is measured is the sweep and its analysis.
class NullView : public SweepView {
public:
    void ClearSeries(int) override {}

    void AddPoint(int, double, double, VclColor) override {}

    void ProcessPendingEvents() override {}
};

/// The example's settings swept from 1 to 7 in `points` steps.
std::string DenseExample(std::int64_t points) {
    return "[Data]\nx1=1\nf0=0\nKu=1\nKf=0\npart=0.05\nu0=10\n[L1P]\na2=0.1\na1=0.5\n"
           "[alfa]\nalfa1=1\nalfa2=7\nalfastep=" +
           std::to_string(6.0 / static_cast<double>(points)) + "\n[Model]\nfactor=10\ntfinite=10\n";
}

double SecondsOf(Engine& engine, SweepAnalysis analysis) {
    NullView view;
    const auto start = std::chrono::steady_clock::now();
    engine.RunSweep(view, analysis);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// state.range(0) points: the sweep with every radius (rho_s), with every margin too
/// (margins_s), their ratio, and the command line's sweep --json (cli_json_s), which writes both.
void BM_SweepMargins(benchmark::State& state) {
    const testing::TempFile settings(DenseExample(state.range(0)));
    const testing::TempFile json({}, ".json");
    DiscardingLog log;
    Engine engine(log, settings.path(), ".");
    for (auto _ : state) {
        const double rho = SecondsOf(engine, SweepAnalysis::kEveryPoint);
        const double margins = SecondsOf(engine, SweepAnalysis::kWithMargins);
        state.counters["points"] = static_cast<double>(engine.LastSweep().runs);
        state.counters["rho_s"] = rho;
        state.counters["margins_s"] = margins;
        state.counters["ratio"] = margins / rho;
        const CliRun cli = RunCli({"sweep", "--settings", settings.path(), "--json", json.path()});
        if (cli.status != 0) {
            state.SkipWithError("the command line failed");
            return;
        }
        state.counters["cli_json_s"] = cli.seconds;
    }
}

BENCHMARK(BM_SweepMargins)
    ->Arg(1'000)
    ->Arg(100'000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace modal

BENCHMARK_MAIN();
