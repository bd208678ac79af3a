// The margins of one loop on plants at the edges of what the settings accept: each must take well
// under a second, since a run computes them for every alfa asked for.
#include <cstdint>
#include <limits>

#include <benchmark/benchmark.h>

#include "engine/analysis/margins.h"
#include "engine/core/synthesis.h"

namespace modal {
namespace {

// One row of the table: the values that differ from plant to plant, while BM_Margins sets x1 and
// tfinite the same for every row.
struct BenchPlant {
    const char* name;
    float Ku;
    float a2;
    float a1;
    float part;
    std::int32_t factor;
    float alfa;
};

// A row's position is its benchmark argument, so inserting one in the middle renumbers those after
// it; the label still names the plant.
constexpr BenchPlant kPlants[] = {
    {"worked example", 1.0f, 0.1f, 0.5f, 0.05f, 10, 5.0f},
    {"a1 = 0", 1.0f, 0.1f, 0.0f, 0.05f, 10, 5.0f},
    {"negative Ku", -1.0f, 0.1f, 0.5f, 0.05f, 10, 5.0f},
    {"largest factor", 1.0f, 0.1f, 0.5f, 0.05f, std::numeric_limits<std::int32_t>::max(), 5.0f},
    {"factor 1", 1.0f, 0.1f, 0.5f, 0.05f, 1, 5.0f},
    {"part far beyond the plant", 1.0f, 0.1f, 0.5f, 1000.0f, 10, 5.0f},
    {"part far below the plant", 1.0f, 0.1f, 0.5f, 1e-6f, 10, 5.0f},
    {"tiny alfa", 1.0f, 0.1f, 0.5f, 0.05f, 10, 0.01f},
    {"huge alfa", 1.0f, 0.1f, 0.5f, 0.05f, 10, 1e12f},
    {"slow plant, wide tolerance", 2.0f, 5.0f, 3.0f, 0.05f, 20, 0.05f},
    {"unstable at nominal", 1.0f, 0.1f, 0.5f, 0.05f, 10, 7.5f},
};

void BM_Margins(benchmark::State& state) {
    const BenchPlant& plant = kPlants[state.range(0)];
    state.SetLabel(plant.name);
    ModelSettings settings;
    settings.x1 = 1.0f;
    settings.Ku = plant.Ku;
    settings.a2 = plant.a2;
    settings.a1 = plant.a1;
    settings.part = plant.part;
    settings.factor = plant.factor;
    settings.tfinite = 10.0f;
    // One step is part / factor, 0.05 / 10 = 0.005 for the worked example and about 2.3e-11 for
    // the largest factor.
    settings.dt = static_cast<float>(Lift(plant.part) / plant.factor);
    ControllerParameters controller;
    // Done once, after the settings are filled and outside the loop, so its cost stays out of the
    // timing.
    ComputeParametersInto(settings, plant.alfa, controller);
    double plant_error = 0.0;
    for (auto _ : state) {
        const auto margins = MarginsOf(settings, controller);
        const auto response = FrequencyResponseOf(settings, controller);
        benchmark::DoNotOptimize(response.data());
        // -1 marks a plant for which MarginsOf returned no margins.
        plant_error = margins ? margins->plant_error_percent : -1.0;
    }
    state.counters["plant_error_percent"] = plant_error;
}

// DenseRange includes its upper end, hence the minus one: 11 plants give arguments 0 to 10, and a
// new row is picked up by itself.
BENCHMARK(BM_Margins)
    ->DenseRange(0, static_cast<int>(std::size(kPlants)) - 1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace modal

BENCHMARK_MAIN();
