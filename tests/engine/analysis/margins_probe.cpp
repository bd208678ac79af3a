// margins_probe: prints the instruction set the margins' SIMD lanes run in, then the margins of a
// table of loops, every figure to the last bit. tests/engine/fast/dispatch_test.sh runs it
// natively and on emulated processors: the figures must not depend on the instruction set.
#include <cstdio>
#include <iterator>
#include <optional>

#include "engine/analysis/margins.h"
#include "engine/analysis/schur_lanes.h"
#include "tests/engine/analysis/plants.h"

namespace {

void Print(const std::optional<double>& value) {
    if (value) {
        std::printf(" %a", *value);
    } else {
        std::printf(" -");
    }
}

}  // namespace

int main() {
    using modal::testing::Plant;
    std::printf("%s\n", modal::SchurLanesTarget());
    const modal::ModelSettings plants[] = {
        modal::testing::WorkedPlant(),
        Plant(2.0f, 5.0f, 3.0f, 0.5f, 20),
        Plant(0.5f, 0.001f, 0.05f, 0.001f, 10),
        Plant(1.0f, 0.1f, 0.0f, 0.05f, 10),
    };
    const float alfas[][11] = {
        {1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.5f, 5.0f, 6.0f, 6.5f},
        {0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0.35f, 0.4f, 0.45f, 0.5f, 0.6f},
        {10.0f, 20.0f, 30.0f, 40.0f, 50.0f, 60.0f, 70.0f, 80.0f, 90.0f, 100.0f, 120.0f},
        {1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.5f, 5.0f, 5.5f, 6.0f}};
    for (std::size_t p = 0; p < std::size(plants); ++p) {
        const modal::MarginsAnalysis analysis(plants[p]);
        for (const float alfa : alfas[p]) {
            const std::optional<modal::LoopMargins> margins =
                analysis.Of(modal::testing::Synthesised(plants[p], alfa));
            std::printf("%zu %a", p, static_cast<double>(alfa));
            if (!margins) {
                std::printf(" unavailable\n");
                continue;
            }
            Print(margins->gain_upper_db);
            Print(margins->gain_lower_db);
            Print(margins->phase_deg);
            Print(margins->crossover_hz);
            Print(margins->delay_s);
            std::printf(" %a", margins->plant_error_percent);
            if (margins->worst_plant) {
                std::printf(" %a %a %a", margins->worst_plant->a2, margins->worst_plant->a1,
                            margins->worst_plant->Ku);
            }
            std::printf("\n");
        }
    }
    return 0;
}
