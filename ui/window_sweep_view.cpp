/*
 * Passes a sweep's calls on to the chart's view and reports progress between them. ClearSeries
 * starts the sweep's clock, TakePoint keeps the latest alfa, and ShowProgress, reached from event
 * handling and from waiting, combines the two. Once drawing stops, points are still taken but no
 * longer added to the chart, and events are handled here at a slower pace.
 */
#include "window_sweep_view.h"

#include <functional>
#include <utility>

#include <QCoreApplication>

#include "engine/core/float_faults.h"

namespace modal::ui {
namespace {

// A timer never started, or invalidated, counts as passed, so the first action is not delayed.
bool Passed(const QElapsedTimer& timer, std::chrono::milliseconds interval) {
    return !timer.isValid() || std::chrono::milliseconds(timer.elapsed()) >= interval;
}

/// A result waited for in short slices, with something to do between them.
class BetweenSlices final : public PendingResult {
public:
    BetweenSlices(PendingResult& result, std::function<void()> between)
        : result_(result), between_(std::move(between)) {}

    bool Ready() override { return result_.Ready(); }

    bool WaitFor(std::chrono::milliseconds timeout) override {
        // Runs before each slice, so progress moves only while the waiting side calls WaitFor
        // repeatedly; Wait blocks without it.
        between_();
        return result_.WaitFor(timeout);
    }

    void Wait() override { result_.Wait(); }

private:
    PendingResult& result_;
    std::function<void()> between_;
};

}  // namespace

void WindowSweepView::ClearSeries(int series) {
    // Every sweep clears its series first: its clock starts here.
    since_start_.start();
    // Makes the new sweep's first progress due as soon as the quiet start is over.
    since_progress_.invalidate();
    has_point_ = false;
    chart_view_.ClearSeries(series);
}

void WindowSweepView::TakePoint(const SweepPoint& point) {
    alfa_ = point.alfa;
    has_point_ = true;
    chart_view_.TakePoint(point);
}

void WindowSweepView::AddPoint(int series, double x, double y, VclColor color) {
    if (drawing_) {
        chart_view_.AddPoint(series, x, y, color);
    }
}

void WindowSweepView::ProcessPendingEvents() {
    ShowProgress();
    if (drawing_) {
        chart_view_.ProcessPendingEvents();
        return;
    }
    if (Passed(since_events_, pacing_.closing_event_interval)) {
        since_events_.start();
        QCoreApplication::processEvents();
        ClearFloatFaults();
    }
}

void WindowSweepView::WaitForResult(PendingResult& result) {
    // A single run may take long: the progress, and the time left, go on showing meanwhile.
    BetweenSlices waited(result, [this] { ShowProgress(); });
    chart_view_.WaitForResult(waited);
}

void WindowSweepView::ShowProgress() {
    // By default nothing shows before 500 ms, then at most once per 250 ms.
    if (!since_start_.isValid() || !Passed(since_progress_, pacing_.progress_interval) ||
        std::chrono::milliseconds(since_start_.elapsed()) < pacing_.quiet_start) {
        return;
    }
    since_progress_.start();
    const std::chrono::duration<double> elapsed =
        std::chrono::nanoseconds(since_start_.nsecsElapsed());
    // Before the first point alfa_ may still hold the previous sweep's value, so a default
    // progress is shown instead.
    show_progress_(has_point_ ? SweepProgressAt(alfa_, settings_.alfa1, settings_.alfa2, elapsed)
                              : SweepProgress{});
    ClearFloatFaults();
}

}  // namespace modal::ui
