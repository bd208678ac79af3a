/*
 * Carries one alfa from synthesis through integration to a RunOutcome, turning a
 * FloatingPointError into a value the caller can read. The coefficients are written straight into
 * the outcome and integrated from there, and the trace's status then decides which other fields
 * are filled. Float fault flags left over from other work would be blamed on this run, so they are
 * cleared first.
 */
#include "engine/core/run_outcome.h"

#include "engine/core/closed_loop.h"
#include "engine/core/error_index.h"
#include "engine/core/float_faults.h"
#include "engine/core/synthesis.h"

namespace modal {
namespace {

/// Lets a run go on until someone sets the flag.
class CancelObserver {
public:
    static constexpr bool kWatches = false;

    explicit CancelObserver(const std::atomic<bool>& cancel) : cancel_(cancel) {}

    void OnStep(const StepState&) {}

    // Relaxed order is enough: the flag guards no other data here.
    bool KeepGoing() const { return !cancel_.load(std::memory_order_relaxed); }

private:
    const std::atomic<bool>& cancel_;
};

RunTrace Integrate(const ModelSettings& settings, const ControllerParameters& parameters,
                   const std::atomic<bool>* cancel) {
    if (cancel == nullptr) {
        return IntegrateClosedLoop(settings, parameters);
    }
    CancelObserver observer(*cancel);
    return IntegrateClosedLoop(settings, parameters, observer);
}

}  // namespace

RunOutcome ReferenceOutcome(const ModelSettings& settings, float alfa,
                            const std::atomic<bool>* cancel) {
    RunOutcome outcome;
    outcome.alfa = alfa;
    ClearFloatFaults();
    try {
        // Stored in place, so a fault at b2 still leaves the new Ke in the outcome.
        ComputeParametersInto(settings, alfa, outcome.parameters);
        const RunTrace trace = Integrate(settings, outcome.parameters, cancel);
        // The same order of tests as the engine's own run: a fault outranks how the run ended.
        if (trace.status == RunStatus::kCancelled) {
            // Cancellation is the exception: its flags are dropped unchecked.
            ClearFloatFaults();
            outcome.kind = RunOutcome::Kind::kCancelled;
            return outcome;
        }
        // Throws for a fault the run left in the flags, so a diverged run that also overflowed
        // ends as kFault.
        CheckFloatFaults();
        switch (trace.status) {
            case RunStatus::kCompleted:
                outcome.result.e = ErrorIndex(settings, trace.s);
                outcome.result.umax = trace.umax;
                outcome.kind = RunOutcome::Kind::kCompleted;
                break;
            case RunStatus::kDiverged:
                outcome.kind = RunOutcome::Kind::kDiverged;
                break;
            case RunStatus::kClockStalled:
                outcome.stalled_at = trace.t;
                outcome.kind = RunOutcome::Kind::kClockStalled;
                break;
            case RunStatus::kCancelled:
                break;
        }
    } catch (const FloatingPointError& error) {
        outcome.kind = RunOutcome::Kind::kFault;
        outcome.fault = error.what();
    }
    // Reached after a caught fault too.
    ClearFloatFaults();
    return outcome;
}

}  // namespace modal
