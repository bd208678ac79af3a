#include "unstable_region.h"

#include <limits>

#include "engine/engine.h"
#include "engine/float_faults.h"
#include "float_environment.h"
#include "sweep_stability.h"

namespace modal {

std::optional<UnstableRegion> FindUnstableRegion(const ModelSettings& settings,
                                                 std::span<const float> alfas,
                                                 const std::atomic<bool>* cancel) {
    const FloatEnvironmentGuard guard;
    SweepStability stability(settings);
    for (const float alfa : alfas) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            return std::nullopt;
        }
        ControllerParameters parameters;
        try {
            ComputeParametersInto(settings, alfa, parameters);
        } catch (const FloatingPointError&) {
            // The sweep drew the point, so its controller did not fault there; should it fault
            // here, the point has no radius, like a loop that cannot be analysed.
            constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
            stability.Add(alfa, ControllerParameters{kNaN, kNaN, kNaN});
            continue;
        }
        stability.Add(alfa, parameters);
        if (const std::optional<float> first = stability.first_unstable()) {
            return UnstableRegion{*first, stability.boundary()};
        }
    }
    return std::nullopt;
}

}  // namespace modal
