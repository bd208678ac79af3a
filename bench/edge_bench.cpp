// Inputs at the edges that once took minutes: a settings file of repeated keys, and one whose
// last line is gigabytes long, which must both read in linear time and constant memory, and a run
// whose clock stands still long before its next controller update, which must be reported at once.
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>  // truncate

#include <benchmark/benchmark.h>

#include "engine/engine.h"
#include "engine/settings/profile_file.h"
#include "tests/support/temp_file.h"

namespace modal {
namespace {

/// A settings file of `megabytes` MB that repeats one key after the worked settings.
std::string RepeatedKeys(std::int64_t megabytes) {
    std::string text(testing::kWorkedSettings);
    text += "[Data]\n";
    const auto size = static_cast<std::size_t>(megabytes) << 20;
    while (text.size() < size) {
        text += "Ku=2\n";
    }
    return text;
}

/// The worked settings followed by a sparse tail of `state.range(0)` MB of NUL bytes: one line
/// as long as the file, which costs no disk. Registered first, so that the peak resident memory
/// it reports is its own (the process's peak only grows).
void BM_LoadLongLastLine(benchmark::State& state) {
    const testing::TempFile file(testing::kWorkedSettings);
    const auto size = static_cast<off_t>(state.range(0)) << 20;
    if (truncate(file.path().c_str(), size) != 0) {
        state.SkipWithError("cannot make the sparse file");
        return;
    }
    DiscardingLog log;
    Engine engine(log, file.path(), ".");
    for (auto _ : state) {
        engine.LoadSettings();
        benchmark::DoNotOptimize(engine.settings);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_LoadRepeatedKeys(benchmark::State& state) {
    const testing::TempFile file(RepeatedKeys(state.range(0)));
    DiscardingLog log;
    Engine engine(log, file.path(), ".");
    for (auto _ : state) {
        engine.LoadSettings();
        benchmark::DoNotOptimize(engine.settings);
    }
    state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
    state.SetComplexityN(state.range(0));
}

/// factor = 2^31 - 1: the clock stops after some 2^24 steps, the first update is at step 2^31.
void BM_StalledRun(benchmark::State& state) {
    std::string settings(testing::kWorkedSettings);
    settings.replace(settings.find("factor=10"), 9, "factor=2147483647");
    const testing::TempFile file(settings);
    DiscardingLog log;
    Engine engine(log, file.path(), ".");
    engine.LoadSettings();
    RunResult result;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.SimulateRun(1.0f, result));
    }
}

BENCHMARK(BM_LoadLongLastLine)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRepeatedKeys)
    ->RangeMultiplier(4)
    ->Range(1, 64)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_StalledRun)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace modal

BENCHMARK_MAIN();
