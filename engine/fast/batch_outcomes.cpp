// Which runs the lanes may take, the extended-precision step they fall back on, and the
// outcomes made of what they found.

#include <atomic>
#include <cstddef>
#include <span>
#include <xmmintrin.h>  // _mm_getcsr

#include "engine/core/error_index.h"
#include "engine/core/float_faults.h"
#include "engine/core/reference_step.h"
#include "engine/core/synthesis.h"
#include "engine/fast/lanes.h"

namespace modal::lanes {
namespace {

/// Whether the SIMD unit rounds to nearest and keeps subnormals, as the lanes' argument
/// assumes. The x87 unit of the reference ignores these controls; some libraries set them.
bool SimdRoundsAsAssumed() {
    constexpr unsigned kFlushToZero = 0x8000;
    constexpr unsigned kDenormalsAreZero = 0x0040;
    constexpr unsigned kRoundingControl = 0x6000;
    return (_mm_getcsr() & (kFlushToZero | kDenormalsAreZero | kRoundingControl)) == 0;
}

/// Whether the float clock stands still before tfinite: t + dt rounds back to t. The clock is
/// the same in every lane, so such runs go to the reference at once: integrating a batch of
/// them up to the stall (some 2^24 steps) would be wasted, since the reference makes every one
/// of them again. Remembered for the settings last asked about, as every batch of a sweep asks.
bool ClockStalls(const ModelSettings& m) {
    thread_local struct {
        bool known = false;
        float dt = 0.0f;
        float tfinite = 0.0f;
        bool stalls = false;
    } last;

    if (last.known && SameBits(last.dt, m.dt) && SameBits(last.tfinite, m.tfinite)) {
        return last.stalls;
    }
    // The reference run's own clock; finite values below tfinite cannot overflow it, and its
    // flags are cleared before the lanes start.
    const Wide dt = Lift(m.dt);
    float t = 0.0f;
    bool stalls = false;
    while (t < m.tfinite) {
        if (!AdvanceClock(t, dt)) {
            stalls = true;
            break;
        }
    }
    last = {true, m.dt, m.tfinite, stalls};
    return stalls;
}

}  // namespace

bool ExtendedStep(const ModelSettings& settings, const ControllerParameters& parameters,
                  bool update, LaneState& state) {
    ClearFloatFaults();
    ReferenceStep(StepConstants(settings, parameters), state, [update] { return update; });
    const bool clean = !FloatFaultPending();
    ClearFloatFaults();
    return clean;
}

RunOutcome CancelledOutcome(float alfa) {
    RunOutcome outcome;
    outcome.alfa = alfa;
    return outcome;
}

void PrepareBatch(const ModelSettings& settings, std::span<const float> alfas,
                  std::span<RunOutcome> outcomes, const std::atomic<bool>* cancel, Batch& batch) {
    batch.settings = &settings;
    batch.cancel = cancel;
    batch.lanes = alfas.size();
    // The reference takes a loop with a defect (a fault in every run, or constants the lanes'
    // argument does not cover).
    const bool lanes_handle =
        DefectOf(settings) == LoopDefect::kNone && SimdRoundsAsAssumed() && !ClockStalls(settings);
    for (std::size_t i = 0; i < alfas.size(); ++i) {
        outcomes[i] = CancelledOutcome(alfas[i]);
        batch.end[i] = LaneEnd::kReference;
        if (!lanes_handle) {
            continue;
        }
        ClearFloatFaults();
        try {
            ComputeParametersInto(settings, alfas[i], outcomes[i].parameters);
            batch.parameters[i] = outcomes[i].parameters;
            batch.live[i] = true;
        } catch (const FloatingPointError&) {
            // The reference run meets the same fault and reports it.
        }
    }
    ClearFloatFaults();
}

bool CollectOutcomes(const Batch& batch, std::span<const float> alfas,
                     std::span<RunOutcome> outcomes, LastRunWanted last_wanted,
                     FastRunStats& stats) {
    const ModelSettings& settings = *batch.settings;
    for (std::size_t i = 0; i < alfas.size(); ++i) {
        RunOutcome& outcome = outcomes[i];
        if (last_wanted != nullptr && i > 0 && last_wanted(outcomes[i - 1])) {
            // Nobody looks past that run: the rest stay cancelled.
            return false;
        }
        switch (batch.end[i]) {
            case LaneEnd::kCompleted:
                try {
                    outcome.result.e = ErrorIndex(settings, batch.s[i]);
                    outcome.result.umax = batch.umax[i];
                    outcome.kind = RunOutcome::Kind::kCompleted;
                    continue;
                } catch (const FloatingPointError&) {
                    // The reference reports it with everything it stored before.
                }
                break;
            case LaneEnd::kDiverged:
                outcome.kind = RunOutcome::Kind::kDiverged;
                continue;
            case LaneEnd::kReference:
                break;
        }
        ++stats.reference_runs;
        outcome = ReferenceOutcome(settings, alfas[i], batch.cancel);
        if (outcome.kind == RunOutcome::Kind::kCancelled) {
            return false;
        }
    }
    ClearFloatFaults();
    return true;
}

}  // namespace modal::lanes
