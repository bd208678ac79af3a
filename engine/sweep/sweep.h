#pragma once

#include "engine/core/model.h"
#include "engine/settings/message_log.h"
#include "engine/sweep/run_schedule.h"
#include "engine/sweep/sweep_report.h"
#include "engine/sweep/sweep_view.h"

namespace modal {

class RunScheduler;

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

    /// Sweeps, drawing through `view` with the runs computed as `schedule` says, and reports
    /// the optimum in the log; returns what the log says, for front ends that report more.
    SweepReport Run(SweepView& view, const RunSchedule& schedule);

private:
    /// The run for `alfa_value` as the sweep's next outcome has it, acted on exactly as the
    /// engine's own run would act on the run; a fault is made again by that run itself.
    bool TakeRun(RunScheduler& runs, SweepView& view, float alfa_value, RunResult& result);

    const ModelSettings& settings_;
    float& alfa_;
    ControllerParameters& parameters_;
    MessageLog& log_;
};

}  // namespace modal
