#pragma once

#include <chrono>
#include <functional>
#include <utility>

#include <QElapsedTimer>

#include "engine/core/model.h"
#include "engine/sweep/sweep_progress.h"
#include "engine/sweep/sweep_view.h"

namespace modal::ui {

/// How often the window's view of a sweep does what it does.
struct WindowSweepPacing {
    /// A sweep shorter than this shows no progress at all.
    std::chrono::milliseconds quiet_start{500};
    /// The progress is shown at most this often.
    std::chrono::milliseconds progress_interval{250};
    /// How often a closing window handles its events.
    std::chrono::milliseconds closing_event_interval{100};
};

/// The window's view of a sweep: the points go on to the chart's view, and how far the sweep
/// has got goes to whoever shows it, a few times a second once the sweep has run for a while.
/// Once the window is closing nothing is drawn any more, and the window handles its events
/// only as often as it takes to stay responsive: the sweep then runs at the pace of a sweep
/// with nothing to show.
class WindowSweepView final : public SweepView {
public:
    using Pacing = WindowSweepPacing;

    static constexpr std::chrono::milliseconds kQuietStart = Pacing{}.quiet_start;

    /// `chart_view` draws the points and lets the window handle its events. `settings` are
    /// read at every point: the sweep loads them after the view is made. Both outlive the view.
    WindowSweepView(SweepView& chart_view, const ModelSettings& settings,
                    std::function<void(const SweepProgress&)> show_progress, Pacing pacing = {})
        : chart_view_(chart_view),
          settings_(settings),
          show_progress_(std::move(show_progress)),
          pacing_(pacing) {}

    /// Stops drawing: the window is to close once the sweep ends.
    void StopDrawing() { drawing_ = false; }

    /// Draws again, for the next sweep.
    void ResumeDrawing() { drawing_ = true; }

    void ClearSeries(int series) override;
    void TakePoint(const SweepPoint& point) override;
    void AddPoint(int series, double x, double y, VclColor color) override;
    void ProcessPendingEvents() override;
    void WaitForResult(PendingResult& result) override;

private:
    /// Shows the progress, when it is due.
    void ShowProgress();

    SweepView& chart_view_;
    const ModelSettings& settings_;
    std::function<void(const SweepProgress&)> show_progress_;
    Pacing pacing_;
    bool drawing_ = true;
    float alfa_ = 0.0f;  ///< the last alfa drawn
    bool has_point_ = false;
    QElapsedTimer since_start_;
    QElapsedTimer since_progress_;
    QElapsedTimer since_events_;
};

}  // namespace modal::ui
