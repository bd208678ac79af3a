#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/model.h"
#include "engine/sweep/chart_series.h"
#include "engine/sweep/sweep_view.h"

namespace modal::cli {

/// One line on a terminal that says how far a long sweep has got. It appears only after the
/// sweep has run for a while, redraws itself in place a few times a second at most, cut to the
/// terminal's width, and shows nothing at all when its stream is no terminal, so scripts see
/// only the log. A sweep stopped by a signal erases it too.
class ProgressLine {
public:
    /// `fd` is the stream it draws on: standard error.
    explicit ProgressLine(int fd);

    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    /// The sweep has drawn `runs` degrees of stability, the last one `alfa`, of [alfa1, alfa2).
    void Show(float alfa, float alfa1, float alfa2, std::int64_t runs);

    /// Starts every later line with `prefix`: which of many sweeps is under way.
    void SetPrefix(std::string prefix) { prefix_ = std::move(prefix); }

    /// Removes the line, if shown, so that other output starts at a clean line.
    void Erase();

    /// Shows nothing from now on: the points go to the same stream as they come.
    void Silence() {
        Erase();
        terminal_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;

    int fd_;
    bool terminal_;
    bool shown_ = false;
    std::string prefix_;
    Clock::time_point start_;
    Clock::time_point last_shown_;
};

/// The start of `line` that fits into `columns` columns of a terminal.
std::string CutToColumns(std::string_view line, std::size_t columns);

/// Passes a sweep's drawing on to `view` and tells `line` how far the sweep has got.
class ProgressView : public SweepView {
public:
    /// `settings` are read at every point: the sweep loads them after the view is made.
    ProgressView(SweepView& view, ProgressLine& line, const ModelSettings& settings)
        : view_(view), line_(line), settings_(settings) {}

    void ClearSeries(int series) override { view_.ClearSeries(series); }

    void TakePoint(const SweepPoint& point) override {
        view_.TakePoint(point);
        alfa_ = point.alfa;
    }

    void AddPoint(int series, double x, double y, VclColor color) override {
        view_.AddPoint(series, x, y, color);
    }

    void ProcessPendingEvents() override {
        view_.ProcessPendingEvents();
        ++runs_;
        line_.Show(alfa_, settings_.alfa1, settings_.alfa2, runs_);
    }

private:
    SweepView& view_;
    ProgressLine& line_;
    const ModelSettings& settings_;
    float alfa_ = 0.0f;
    std::int64_t runs_ = 0;
};

}  // namespace modal::cli
