#pragma once

#include <chrono>
#include <optional>

#include "engine/core/loop_margins.h"
#include "engine/sweep/chart_series.h"

namespace modal {

/// The next run of a sweep while it is still being computed elsewhere.
class PendingResult {
public:
    virtual bool Ready() = 0;
    /// Returns true as soon as the result is ready, false once `timeout` has passed without it.
    virtual bool WaitFor(std::chrono::milliseconds timeout) = 0;
    /// Returns once the result is ready.
    virtual void Wait() = 0;

protected:
    ~PendingResult() = default;
};

/// One degree of stability a sweep drew, with the floats its run stored.
struct SweepPoint {
    float alfa = 0.0f;
    float e = 0.0f;
    float umax = 0.0f;
    float u0 = 0.0f;
    /// The spectral radius of its sampled loop, when the sweep works it out for every point
    /// (SweepAnalysis::kEveryPoint or kWithMargins) and the loop can be analysed.
    std::optional<double> rho;
    /// The margins of its sampled loop, when the sweep works them out for every point
    /// (WithMargins) and the loop can be analysed.
    std::optional<LoopMargins> margins;
    /// Whether its loop meets the settings' design requirements, when they give any.
    std::optional<bool> meets_requirements;
};

/// What a sweep draws on: the window's chart, the command line's collector, a test's recorder.
class SweepView {
public:
    virtual ~SweepView() = default;
    virtual void ClearSeries(int series) = 0;

    /// Takes each degree of stability the sweep draws, before its points on the chart: for
    /// views that write the sweep's values rather than draw them.
    virtual void TakePoint(const SweepPoint& /*point*/) {}

    virtual void AddPoint(int series, double x, double y, VclColor color) = 0;
    /// Lets the window repaint and handle input after each degree of stability.
    virtual void ProcessPendingEvents() = 0;

    /// Called while the sweep waits for its next run; returns once `result` is ready. The
    /// window handles its events meanwhile; other views simply wait.
    virtual void WaitForResult(PendingResult& result) { result.Wait(); }
};

}  // namespace modal
