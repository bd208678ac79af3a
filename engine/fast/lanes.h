#pragma once

// What the batching code and the per-instruction-set kernel share. Internal to engine/fast.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/core/model.h"
#include "engine/core/reference_step.h"
#include "engine/core/run_outcome.h"
#include "engine/fast/fast_runs.h"
#include "engine/fast/run_outcomes.h"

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

/// The float state of one run between two steps, as the reference run keeps it.
using LaneState = RunState;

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

/// A run not computed: the outcome of `alfa` as ComputeRunOutcomes leaves it when cancelled.
RunOutcome CancelledOutcome(float alfa);

/// Sets `batch` up for the runs of `alfas` and leaves every outcome cancelled. The runs the
/// lanes may integrate get their controller and go live; the others are left to the reference.
void PrepareBatch(const ModelSettings& settings, std::span<const float> alfas,
                  std::span<RunOutcome> outcomes, const std::atomic<bool>* cancel, Batch& batch);

/// Turns what the lanes found into `outcomes` and makes the runs they left to the reference.
/// Returns false when a reference run was cancelled or `last_wanted` held for a run before
/// the last: the outcomes from there on stay cancelled.
bool CollectOutcomes(const Batch& batch, std::span<const float> alfas,
                     std::span<RunOutcome> outcomes, LastRunWanted last_wanted,
                     FastRunStats& stats);

}  // namespace modal::lanes
