#pragma once

#include <cstddef>
#include <cstdint>

namespace modal {

/// What the SIMD runs of the calling thread did, for tests and benchmarks. Only
/// ComputeRunOutcomes writes it; nothing reads it to decide anything.
struct FastRunStats {
    std::uint64_t lane_steps = 0;   ///< integration steps integrated in lanes, summed over lanes
    std::uint64_t lane_stores = 0;  ///< float stores made in lanes, summed over lanes
    std::uint64_t fallback_stores = 0;  ///< stores whose rounding the lanes could not be sure of
    std::uint64_t fallback_steps = 0;   ///< lane steps recomputed in extended precision for them
    std::uint64_t reference_runs = 0;   ///< runs handed whole to the reference run
};

/// The counters of the calling thread; tests reset them by assignment.
FastRunStats& ThisThreadFastRunStats();

/// The instruction set the runs use on this processor, e.g. "AVX3", "AVX2" or "EMU128".
const char* FastRunTarget();

}  // namespace modal
