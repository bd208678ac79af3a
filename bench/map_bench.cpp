// W5, the design map of the example's plant: alfa 0.5 -> 10 by 0.01 (951 points), part 0.005 ->
// 0.1 by 0.001 (96 rows), some 91,000 runs. All in one pass, so that the ratios compare figures
// taken under the same load:
// - sweeps_s: the rows' sweeps back to back through the engine in this process, on every core;
// - rows_s: the same rows through the map's row runner in this process, with the stability
//   boundary each row's line shows, and rows_over_sweeps;
// - map_s: `map` as a process, its line per row on standard output (the margins at each row's
//   optimum included), and map_over_sweeps;
// - shell_s: the same rows as a loop of `sweep --set part=...` processes, and shell_over_map.
// BM_W5MapJsonPng: `map --json --png`, its time and its peak resident memory; every point's
// margins make it far dearer than the map alone.
#include <chrono>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "bench/cli_process.h"
#include "engine/engine.h"
#include "engine/map/map_axis.h"
#include "engine/map/map_rows.h"
#include "engine/sweep/sweep_view.h"

namespace modal {
namespace {

const std::string kExample = MODAL_EXAMPLE;
const std::vector<std::string> kRange = {"--set", "alfa1=0.5", "--set", "alfastep=0.01"};
const char* const kOver = "part=0.005:0.1:0.001";

class NoView final : public SweepView {
public:
    void ClearSeries(int /*series*/) override {}

    void AddPoint(int /*series*/, double /*x*/, double /*y*/, VclColor /*color*/) override {}

    void ProcessPendingEvents() override {}
};

class NoRows final : public MapRowSink {
public:
    SweepView& RowStarted(const MapRowStart& /*row*/) override { return view_; }

    void RowEnded(const MapRowStart& /*row*/, const MapRowEnd& /*end*/) override {}

private:
    NoView view_;
};

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_W5DesignMap(benchmark::State& state) {
    const MapAxis axis = std::get<MapAxis>(ParseMapAxis(kOver, "."));
    std::vector<std::string> map_arguments = {"map", "--settings", kExample, "--over", kOver};
    map_arguments.insert(map_arguments.end(), kRange.begin(), kRange.end());
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (std::int64_t row = 0; row < axis.rows; ++row) {
            LineCollector log;
            Engine engine(log, kExample, ".");
            engine.SetOverrides({{"alfa1", "0.5"}, {"alfastep", "0.01"}, {"part", axis.Text(row)}});
            NoView view;
            engine.RunSweep(view);
        }
        const double sweeps = Seconds(start);
        MapRun rows_run;
        rows_run.settings_path = kExample;
        rows_run.decimal_separator = ".";
        rows_run.overrides = {{"alfa1", "0.5"}, {"alfastep", "0.01"}};
        rows_run.axis = axis;
        rows_run.analysis = SweepAnalysis::kRegion;
        NoRows no_rows;
        const auto rows_start = std::chrono::steady_clock::now();
        RunMap(rows_run, no_rows);
        const double rows = Seconds(rows_start);
        const CliRun map = RunCli(map_arguments);
        const auto shell_start = std::chrono::steady_clock::now();
        bool shell_ok = true;
        for (std::int64_t row = 0; row < axis.rows; ++row) {
            std::vector<std::string> sweep = {"sweep", "--settings", kExample, "--set",
                                              "part=" + axis.Text(row)};
            sweep.insert(sweep.end(), kRange.begin(), kRange.end());
            shell_ok = shell_ok && RunCli(sweep).status == 0;
        }
        const double shell = Seconds(shell_start);
        if (map.status != 0 || !shell_ok) {
            state.SkipWithError("modal-synth-cli failed");
            break;
        }
        state.counters["sweeps_s"] = sweeps;
        state.counters["rows_s"] = rows;
        state.counters["rows_over_sweeps"] = rows / sweeps;
        state.counters["map_s"] = map.seconds;
        state.counters["map_over_sweeps"] = map.seconds / sweeps;
        state.counters["shell_s"] = shell;
        state.counters["shell_over_map"] = shell / map.seconds;
    }
}

BENCHMARK(BM_W5DesignMap)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_W5MapJsonPng(benchmark::State& state) {
    const std::string folder = std::filesystem::temp_directory_path() / "modal-synth-map-bench";
    std::filesystem::create_directories(folder);
    std::vector<std::string> arguments = {
        "map",    "--settings",         kExample, "--over",           kOver,
        "--json", folder + "/map.json", "--png",  folder + "/map.png"};
    arguments.insert(arguments.end(), kRange.begin(), kRange.end());
    for (auto _ : state) {
        MeasureCli(state, arguments);
    }
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_W5MapJsonPng)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace modal

BENCHMARK_MAIN();
