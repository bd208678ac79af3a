#pragma once

#include <optional>

#include "engine/core/model.h"
#include "engine/settings/message_log.h"
#include "engine/sweep/run_schedule.h"
#include "engine/sweep/run_scheduler.h"
#include "engine/sweep/sweep_report.h"
#include "engine/sweep/sweep_view.h"

namespace modal {

/// Follows a sweep run by run, beside its rules: the engine's analysis of each drawn run.
class SweepRunHook {
public:
    /// What the sweep's workers may work out beside each run, ahead of the sweep; nothing by
    /// default.
    virtual RunAnalysis AheadOfTheSweep() const { return {}; }

    /// Takes each run the sweep draws, in the order of alfa, on the sweep's thread, before its
    /// point is drawn: the controller it ran with, its result and its `point` (alfa and the
    /// run's floats), into which it writes what it works out of the point's loop (its spectral
    /// radius, its margins). `margins_known` says that the point's margins were worked out
    /// ahead (AheadOfTheSweep) and are in `point` already. Leaves the floating-point status
    /// flags as it found them.
    virtual void TakeRun(const ControllerParameters& parameters, const RunResult& result,
                         bool margins_known, SweepPoint& point) = 0;

protected:
    ~SweepRunHook() = default;
};

/// A sweep of alfa from alfa1 towards alfa2 over the state the engine's commands share: it
/// leaves the degree of stability it reached in `alfa` and the coefficients it computed last in
/// `parameters`, where the sequential sweep leaves them, whether it ends or faults. Its rules
/// (its stops, its report, its log) know nothing of the threads that compute its runs ahead.
class AlfaSweep {
public:
    /// `settings` are loaded and echoed; all four must outlive the sweep.
    AlfaSweep(const ModelSettings& settings, float& alfa, ControllerParameters& parameters,
              MessageLog& log)
        : settings_(settings), alfa_(alfa), parameters_(parameters), log_(log) {}

    /// Sweeps, drawing through `view` with the runs computed as `schedule` says and each drawn
    /// run handed to `hook` (none: nobody), and reports the optimum in the log. Fills `report`
    /// as it goes, so that a fault leaves in it what the sweep got to.
    void Run(SweepView& view, const RunSchedule& schedule, SweepRunHook* hook, SweepReport& report);

private:
    /// The run for `alfa_value` as the sweep's next outcome has it, acted on exactly as the
    /// engine's own run would act on the run; a fault is made again by that run itself.
    /// The margins its workers worked out for the run, when they did, go to `point`.
    bool TakeRun(RunScheduler& runs, SweepView& view, float alfa_value, RunResult& result,
                 bool& margins_known, SweepPoint& point);

    const ModelSettings& settings_;
    float& alfa_;
    ControllerParameters& parameters_;
    MessageLog& log_;
};

}  // namespace modal
