// The analysis in words: a figure that rounds to zero is written without a sign, the margins'
// included, while one just beyond keeps the side it lies on.
#include "engine/analysis/analysis_text.h"

#include <string>

#include <gtest/gtest.h>

namespace modal {
namespace {

TEST(AnalysisTextTest, MarginsThatRoundToZeroHaveNoSign) {
    struct Case {
        const char* name;
        double gain_upper_db;
        double gain_lower_db;
        double phase_deg;
        const char* line;   ///< run's margins line
        const char* brief;  ///< the window's tool tip
    };

    const Case cases[] = {
        {"on the edge of stability", 0.04, -0.04, -0.04,
         "Запасы устойчивости: по усилению 0.0 дБ / 0.0 дБ, по фазе 0.0° на частоте 1.500 Гц, "
         "по запаздыванию 0.000 сек, допустимая погрешность объекта ±0.5 %",
         "Запасы: усиление 0.0 дБ / 0.0 дБ, фаза 0.0°, погрешность объекта ±0.5 %"},
        {"just beyond zero", 0.06, -0.06, -0.06,
         "Запасы устойчивости: по усилению +0.1 дБ / -0.1 дБ, по фазе -0.1° на частоте 1.500 Гц, "
         "по запаздыванию 0.000 сек, допустимая погрешность объекта ±0.5 %",
         "Запасы: усиление +0.1 дБ / -0.1 дБ, фаза -0.1°, погрешность объекта ±0.5 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopMargins margins;
        margins.stable = true;
        margins.gain_upper_db = c.gain_upper_db;
        margins.gain_lower_db = c.gain_lower_db;
        margins.phase_deg = c.phase_deg;
        margins.crossover_hz = 1.5;
        margins.delay_s = 0.0;
        margins.plant_error_percent = 0.5;
        EXPECT_EQ(MarginsText(margins), c.line);
        EXPECT_EQ(MarginsBriefText(margins), c.brief);
    }
}

}  // namespace
}  // namespace modal
