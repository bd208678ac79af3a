#include "chart_sweep_view.h"

#include <chrono>

#include <QCoreApplication>

#include "engine/core/float_faults.h"
#include "line_chart.h"

namespace modal::ui {
namespace {

using namespace std::chrono_literals;

/// The window handles its events at most this often during a sweep: often enough for any
/// input, seldom enough that a sweep of fast runs does not spend its time asking.
constexpr std::chrono::microseconds kEventSlice = 1000us;

/// The longest the window waits for a run's result without handling its events: well under a
/// frame.
constexpr std::chrono::milliseconds kWaitSlice = 5ms;

/// The sweep counts as waiting for its workers, every core busy with its runs, for this long
/// after it last had to wait: results come in batches, so some are ready even then.
constexpr std::chrono::milliseconds kBusyMemory = 200ms;

}  // namespace

QRgb ChartColor(VclColor color) {
    return qRgb(static_cast<int>(color & 0xFFu), static_cast<int>((color >> 8) & 0xFFu),
                static_cast<int>((color >> 16) & 0xFFu));
}

void ChartSweepView::ClearSeries(int series) {
    // A new sweep: how the last one kept the cores busy says nothing about it.
    since_wait_.invalidate();
    chart_.SetCoresBusy(false);
    chart_.ClearSeries(series);
}

void ChartSweepView::AddPoint(int series, double x, double y, VclColor color) {
    chart_.AddPoint(series, x, y, ChartColor(color));
}

void ChartSweepView::ProcessPendingEvents() {
    chart_.SetCoresBusy(since_wait_.isValid() &&
                        std::chrono::milliseconds(since_wait_.elapsed()) < kBusyMemory);
    // A frame that is due shows now, whether or not the events are asked for this time.
    chart_.ShowDueFrame();
    if (!since_events_.isValid() ||
        std::chrono::nanoseconds(since_events_.nsecsElapsed()) >= kEventSlice) {
        since_events_.start();
        QCoreApplication::processEvents();
        chart_.CountWindowWork(std::chrono::nanoseconds(since_events_.nsecsElapsed()));
    }
    ClearFloatFaults();
}

void ChartSweepView::WaitForResult(PendingResult& result) {
    // A single run may take seconds. The window handles its events in between short waits on
    // the result itself, so it never stays deaf for longer than a slice and the sweep goes on
    // the moment the result is there.
    since_wait_.start();
    while (!result.Ready()) {
        QCoreApplication::processEvents();
        if (result.WaitFor(kWaitSlice)) {
            break;
        }
    }
    ClearFloatFaults();
}

}  // namespace modal::ui
