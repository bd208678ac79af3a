#pragma once

// What the dispatching code and the per-instruction-set kernels share. Internal to the engine.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "model.h"

namespace modal::lanes {

/// No instruction set gets more lanes than this in one batch.
inline constexpr std::size_t kMaxLanes = 32;

/// How a lane's run left the kernel.
enum class LaneEnd : std::uint8_t {
    kCompleted,  ///< reached tfinite: `s` and `umax` hold its state
    kDiverged,   ///< the error integral exceeded its limit
    kReference,  ///< the kernel could not be sure of it: the reference run decides
};

/// One batch of runs with the same settings, side by side.
struct Batch {
    const ModelSettings* settings = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    std::size_t lanes = 0;  ///< runs in the batch, at most the kernel's batch size
    std::array<ControllerParameters, kMaxLanes> parameters{};
    std::array<bool, kMaxLanes> live{};  ///< false: not to be integrated (synthesis fault)

    std::array<LaneEnd, kMaxLanes> end{};
    std::array<float, kMaxLanes> s{};
    std::array<float, kMaxLanes> umax{};
    bool cancelled = false;
    std::uint64_t lane_steps = 0;
    std::uint64_t lane_stores = 0;
    std::uint64_t fallback_stores = 0;
    std::uint64_t fallback_steps = 0;
};

/// The float state of one run between two steps.
struct LaneState {
    float x = 0.0f;
    float x_d = 0.0f;
    float x_dd = 0.0f;
    float xp1 = 0.0f;
    float xp2 = 0.0f;
    float u = 0.0f;
    float s = 0.0f;
    float umax = 0.0f;
};

/// One integration step of one run exactly as the reference run makes it, from its float state.
/// Returns false, leaving `state` unspecified, when the step raised an arithmetic fault. Clears
/// the calling thread's status flags first.
bool ExtendedStep(const ModelSettings& settings, const ControllerParameters& parameters,
                  bool update, LaneState& state);

/// One step of one run in the lanes, from `state`, as a batch would make it (`early`: while x
/// may still be exactly 0). Returns true, with the state after the step, when the lanes were
/// certain of every store; false, leaving `state` as it was, when the step would fall back.
bool LaneStep(const ModelSettings& settings, const ControllerParameters& parameters, bool update,
              bool early, LaneState& state);

}  // namespace modal::lanes
