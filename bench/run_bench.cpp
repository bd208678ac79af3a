// Cost of the closed-loop run, the worked sweep, and a plain loop of the same steps that shows
// what the run's bookkeeping (step counts, the stalled-clock test) costs; and
// the command line as a whole process on the everyday and the heavy sweep.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/cli_process.h"
#include "bench/heavy_settings.h"
#include "engine/core/closed_loop.h"
#include "engine/core/reference_step.h"
#include "engine/core/run_history.h"
#include "engine/core/run_outcome.h"
#include "engine/engine.h"
#include "engine/fast/fast_runs.h"
#include "engine/fast/run_outcomes.h"
#include "engine/sweep/recorded_chart.h"
#include "engine/sweep/run_schedule.h"
#include "tests/support/process.h"
#include "tests/support/temp_file.h"

namespace modal {
namespace {

/// The integration loop stripped to the reference step: no trace, no guard.
float PlainRun(const ModelSettings& m, const ControllerParameters& p) {
    const StepConstants k(m, p);
    RunState state;
    float t = 0;
    UpdateSchedule schedule(m.factor);
    while (t < m.tfinite) {
        ReferenceStep(k, state, [&] { return schedule.Due(); });
        if (state.s > kErrorIntegralLimit) {
            break;
        }
        t = ClockAfter(t, k.dt);
    }
    return state.s;
}

/// An engine on a settings file written for the benchmark.
struct Bench {
    explicit Bench(std::string_view settings) : file(settings), engine(log, file.path(), ".") {
        engine.LoadSettings();
    }

    testing::TempFile file;
    DiscardingLog log;
    Engine engine;
};

constexpr std::string_view kDefaults = "";  // every value at its default: 1000 steps a run

/// Times the benchmark's loop itself, so that the time per integration step can be reported in
/// plain nanoseconds beside Google Benchmark's time per iteration.
class StepClock {
public:
    StepClock() : start_(std::chrono::steady_clock::now()) {}

    void Report(benchmark::State& state, double steps) const {
        const std::chrono::duration<double, std::nano> elapsed =
            std::chrono::steady_clock::now() - start_;
        state.counters["ns_per_step"] = elapsed.count() / steps;
    }

private:
    std::chrono::steady_clock::time_point start_;
};

double RunSteps(Engine& engine, float alfa) {
    engine.ComputeParameters(alfa);
    return static_cast<double>(IntegrateClosedLoop(engine.settings, engine.parameters).steps);
}

void RunBenchmark(benchmark::State& state, std::string_view settings, float alfa) {
    Bench bench(settings);
    const double steps = RunSteps(bench.engine, alfa);
    RunResult result;
    const StepClock clock;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.engine.SimulateRun(alfa, result));
        benchmark::DoNotOptimize(result);
    }
    clock.Report(state, steps * static_cast<double>(state.iterations()));
}

void PlainBenchmark(benchmark::State& state, std::string_view settings, float alfa) {
    Bench bench(settings);
    const double steps = RunSteps(bench.engine, alfa);
    const StepClock clock;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlainRun(bench.engine.settings, bench.engine.parameters));
    }
    clock.Report(state, steps * static_cast<double>(state.iterations()));
}

void BM_RunDefaults(benchmark::State& state) {
    RunBenchmark(state, kDefaults, 1.0f);
}

void BM_PlainDefaults(benchmark::State& state) {
    PlainBenchmark(state, kDefaults, 1.0f);
}

void BM_RunWorked(benchmark::State& state) {
    RunBenchmark(state, testing::kWorkedSettings, 2.0f);
}

void BM_PlainWorked(benchmark::State& state) {
    PlainBenchmark(state, testing::kWorkedSettings, 2.0f);
}

/// The same run keeping every step: what `run --csv` and the response window pay.
void BM_RecordWorked(benchmark::State& state) {
    Bench bench(testing::kWorkedSettings);
    const double steps = RunSteps(bench.engine, 2.0f);
    RunHistory history;
    const StepClock clock;
    for (auto _ : state) {
        RecordRunInto(bench.engine.settings, 2.0f, history);
        benchmark::DoNotOptimize(history.samples.data());
    }
    clock.Report(state, steps * static_cast<double>(state.iterations()));
}

void BM_WorkedSweep(benchmark::State& state) {
    Bench bench(testing::kWorkedSettings);
    for (auto _ : state) {
        RecordedChart chart;
        bench.engine.RunSweep(chart);
        benchmark::DoNotOptimize(chart.points);
    }
}

using bench::kHeavySettings;

/// The error index column of the command line's points file.
std::vector<float> ErrorColumn(const std::string& csv) {
    std::vector<float> e;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        const std::size_t comma = line.find(',');
        // %.9g gives every float back exactly.
        e.push_back(std::strtof(line.c_str() + comma + 1, nullptr));
    }
    return e;
}

/// W2 through the command line as a whole process (every core, as a user runs it) against the
/// plain scalar loop over the same runs on one thread of this process. Reports both times,
/// their ratio, the process's peak memory, and whether every error index it wrote is the plain
/// loop's to the bit (x1 = 1, so e is the error integral itself).
void BM_HeavySweepVsPlain(benchmark::State& state) {
    const testing::TempFile settings(kHeavySettings);
    const testing::TempFile csv;
    Bench bench(kHeavySettings);
    const ModelSettings& m = bench.engine.settings;
    for (auto _ : state) {
        const CliRun cli = RunCli({"sweep", "--settings", settings.path(), "--csv", csv.path()});
        if (cli.status != 0) {
            state.SkipWithError("modal-synth-cli failed");
            return;
        }
        const std::vector<float> drawn = ErrorColumn(csv.Read());

        std::vector<float> plain;
        const auto start = std::chrono::steady_clock::now();
        for (float alfa = m.alfa1; alfa < m.alfa2 && plain.size() < drawn.size();
             alfa = static_cast<float>(Lift(alfa) + Lift(m.alfastep))) {
            bench.engine.ComputeParameters(alfa);
            plain.push_back(PlainRun(m, bench.engine.parameters));
        }
        const double plain_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        state.counters["cli_s"] = cli.seconds;
        state.counters["plain_s"] = plain_seconds;
        state.counters["ratio"] = cli.seconds / plain_seconds;
        state.counters["peak_MiB"] = cli.peak_mib;
        state.counters["runs"] = static_cast<double>(drawn.size());
        if (drawn != plain) {
            state.SkipWithError("the command line's error indices differ from the plain loop's");
        }
    }
}

/// A sweep of `points` degrees of stability whose runs take no step (tfinite = 0), so that what
/// is measured is the command line's handling of the points. From 1 to 16 a float's step of
/// 1e-6 rounds to 2^-20 throughout.
std::string DenseSettings(long points) {
    constexpr double kStep = 1.0 / (1 << 20);
    std::array<char, 32> alfa2{};
    std::snprintf(alfa2.data(), alfa2.size(), "%.7f", 1.0 + static_cast<double>(points) * kStep);
    return std::string(
               "[Data]\nx1=1\nKu=1\npart=0.05\nu0=10\n[L1P]\na2=0.1\na1=0.5\n"
               "[alfa]\nalfa1=1\nalfa2=") +
           alfa2.data() + "\nalfastep=0.000001\n[Model]\nfactor=10\ntfinite=0\n";
}

/// A dense sweep of state.range(0) points through the command line with --csv and --json (and
/// --png when state.range(1) is 1): its time and its peak memory, which the files written as
/// the points come keep independent of the number of points, the picture's included.
void BM_DenseSweepOutputs(benchmark::State& state) {
    const testing::TempFile settings(DenseSettings(state.range(0)));
    const testing::TempFile csv({}, ".csv");
    const testing::TempFile json({}, ".json");
    const testing::TempFile png({}, ".png");
    std::vector<std::string> arguments = {"sweep",    "--settings", settings.path(), "--csv",
                                          csv.path(), "--json",     json.path()};
    if (state.range(1) != 0) {
        arguments.insert(arguments.end(), {"--png", png.path()});
    }
    for (auto _ : state) {
        if (!MeasureCli(state, arguments)) {
            return;
        }
        state.counters["csv_MiB"] =
            static_cast<double>(std::filesystem::file_size(csv.path())) / (1 << 20);
        state.counters["json_MiB"] =
            static_cast<double>(std::filesystem::file_size(json.path())) / (1 << 20);
    }
}

/// A view that keeps nothing: what is measured is the sweep itself.
class NullView : public SweepView {
public:
    void ClearSeries(int) override {}

    void AddPoint(int, double, double, VclColor) override {}

    void ProcessPendingEvents() override {}
};

/// The engine's sweep of 100,000 degrees of stability whose runs take no step, with each
/// analysis a front end may ask for (state.range(0): none, the region, every point's radius):
/// what the analysis adds to the sweep's own thread, per point drawn. The loop of this plant
/// stays stable, so the region's test runs at every point.
void BM_DenseSweepAnalysis(benchmark::State& state) {
    constexpr long kPoints = 100'000;
    Bench bench(DenseSettings(kPoints));
    const auto analysis = static_cast<SweepAnalysis>(state.range(0));
    NullView view;
    for (auto _ : state) {
        const SweepReport& report = bench.engine.RunSweep(view, analysis);
        if (report.runs != kPoints) {
            state.SkipWithError("the sweep drew another number of points");
            return;
        }
    }
    state.counters["us_per_point"] = benchmark::Counter(
        static_cast<double>(kPoints) * 1e-6,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/// W1: the shipped example as a whole command-line process, as a user starts it; the median
/// of many starts, as one start is at the mercy of the machine.
void BM_EverydaySweepCli(benchmark::State& state) {
    const std::string example = std::string(MODAL_SOURCE_DIR) + "/examples/modal-synth.txt";
    constexpr int kStarts = 41;
    for (auto _ : state) {
        std::vector<double> ms;
        double peak_mib = 0.0;
        for (int i = 0; i < kStarts; ++i) {
            const CliRun cli = RunCli({"sweep", "--settings", example});
            if (cli.status != 0) {
                state.SkipWithError("modal-synth-cli failed");
                return;
            }
            ms.push_back(cli.seconds * 1e3);
            peak_mib = std::max(peak_mib, cli.peak_mib);
        }
        std::sort(ms.begin(), ms.end());
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["min_ms"] = ms.front();
        state.counters["peak_MiB"] = peak_mib;
    }
}

/// The dense sweep through the command line with 1, 2 and the default number of workers (one
/// per processor), without outputs (state.range(0) = 0) and with --json (1: every point's
/// margins on the workers, its radius on the sweep's own thread); each the median of a few
/// processes. More workers must never be slower than fewer: `all_over_best` stays at about 1 or
/// below (with --json it was 5 while every outcome the sweep took woke every waiting worker,
/// and 1.6 once the margins moved to the workers).
void BM_DenseSweepJobs(benchmark::State& state) {
    const std::string example = std::string(MODAL_SOURCE_DIR) + "/examples/modal-synth.txt";
    const testing::TempFile json({}, ".json");
    const auto median_seconds = [&](unsigned jobs) -> std::optional<double> {
        std::vector<std::string> arguments = {"sweep",   "--settings", example,
                                              "--set",   "alfa1=1",    "--set",
                                              "alfa2=7", "--set",      "alfastep=0.00006"};
        if (jobs != 0) {
            arguments.insert(arguments.end(), {"--jobs", std::to_string(jobs)});
        }
        if (state.range(0) != 0) {
            arguments.insert(arguments.end(), {"--json", json.path()});
        }
        constexpr int kStarts = 3;
        std::vector<double> seconds;
        for (int i = 0; i < kStarts; ++i) {
            const CliRun cli = RunCli(arguments);
            if (cli.status != 0) {
                return std::nullopt;
            }
            seconds.push_back(cli.seconds);
        }
        std::sort(seconds.begin(), seconds.end());
        return seconds[seconds.size() / 2];
    };
    for (auto _ : state) {
        const std::optional<double> one = median_seconds(1);
        const std::optional<double> two = median_seconds(2);
        const std::optional<double> all = median_seconds(0);
        if (!one || !two || !all) {
            state.SkipWithError("modal-synth-cli failed");
            return;
        }
        state.counters["jobs1_s"] = *one;
        state.counters["jobs2_s"] = *two;
        state.counters["all_s"] = *all;
        state.counters["all_jobs"] = DefaultJobs();
        state.counters["all_over_best"] = *all / std::min(*one, *two);
    }
}

/// The same runs as the heavy sweep, side by side in SIMD lanes through ComputeRunOutcomes, on
/// one thread; also how often a store needed the extended-precision fallback.
void BM_HeavyLanes(benchmark::State& state) {
    Bench bench(kHeavySettings);
    const ModelSettings& m = bench.engine.settings;
    std::vector<float> alfas;
    for (float alfa = m.alfa1; alfa < m.alfa2;
         alfa = static_cast<float>(Lift(alfa) + Lift(m.alfastep))) {
        alfas.push_back(alfa);
    }
    std::vector<RunOutcome> outcomes(alfas.size());
    const FastRunStats before = ThisThreadFastRunStats();
    const StepClock clock;
    for (auto _ : state) {
        ComputeRunOutcomes(m, alfas, outcomes);
        benchmark::DoNotOptimize(outcomes.data());
    }
    // Every run of this sweep stays in the lanes (reference_runs shows it), so the lanes' steps
    // are the sweep's steps.
    const FastRunStats& after = ThisThreadFastRunStats();
    clock.Report(state, static_cast<double>(after.lane_steps - before.lane_steps));
    state.counters["fallback_per_M_stores"] =
        1e6 * static_cast<double>(after.fallback_stores - before.fallback_stores) /
        static_cast<double>(after.lane_stores - before.lane_stores);
    state.counters["reference_runs"] =
        static_cast<double>(after.reference_runs - before.reference_runs);
    state.SetLabel(FastRunTarget());
}

BENCHMARK(BM_RunDefaults);
BENCHMARK(BM_PlainDefaults);
BENCHMARK(BM_RunWorked);
BENCHMARK(BM_PlainWorked);
BENCHMARK(BM_RecordWorked);
BENCHMARK(BM_WorkedSweep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EverydaySweepCli)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DenseSweepOutputs)
    ->Args({1'000'000, 0})
    ->Args({10'000'000, 0})
    ->Args({1'000'000, 1})
    ->Args({10'000'000, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_DenseSweepAnalysis)
    ->Unit(benchmark::kMillisecond)
    ->ArgName("analysis")
    ->Arg(static_cast<int>(SweepAnalysis::kNone))
    ->Arg(static_cast<int>(SweepAnalysis::kRegion))
    ->Arg(static_cast<int>(SweepAnalysis::kEveryPoint));
BENCHMARK(BM_DenseSweepJobs)
    ->ArgName("json")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_HeavySweepVsPlain)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_HeavyLanes)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace modal

BENCHMARK_MAIN();
