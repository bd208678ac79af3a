#include "engine/analysis/margins.h"

#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "tests/engine/analysis/plants.h"

namespace modal::testing {
namespace {

TEST(MarginsProbe, Prints) {
    const ModelSettings plant = WorkedPlant();
    for (const float alfa : {3.0f, 5.0f, 6.5f}) {
        const auto m = MarginsOf(plant, Synthesised(plant, alfa));
        ASSERT_TRUE(m);
        std::printf("alfa %g: up %g low %g phase %g at %g delay %g pe %g\n", static_cast<double>(alfa),
                    m->gain_upper_db.value_or(NAN), m->gain_lower_db.value_or(NAN),
                    m->phase_deg.value_or(NAN), m->crossover_hz.value_or(NAN),
                    m->delay_s.value_or(NAN), m->plant_error_percent);
        if (m->worst_plant) std::printf("  worst %g %g %g\n", m->worst_plant->a2, m->worst_plant->a1, m->worst_plant->Ku);
    }
}

}  // namespace
}  // namespace modal::testing
