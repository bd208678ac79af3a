/*
 * Keeps the stability margins of a sweep's drawn points, indexed in step with their alfas. Margins
 * arrive with the point, from worker threads, or from a direct lookup, and all three end in Store,
 * which moves the known prefix on. Tasks and results cross between threads only under the mutex,
 * and a timer brings results back to the object's thread. The sweep view at the end feeds this
 * store and passes each call on to the chart.
 */
#include "drawn_margins.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "engine/sweep/chart_series.h"

namespace modal::ui {
namespace {

/// How often the window's thread takes what the workers found while they work: the results of
/// many points at a time, well within a frame.
constexpr std::chrono::milliseconds kPollInterval{10};

}  // namespace

DrawnMargins::DrawnMargins(QObject* parent) : QObject(parent) {
    poll_.setInterval(kPollInterval);
    connect(&poll_, &QTimer::timeout, this, &DrawnMargins::TakeResults);
}

DrawnMargins::~DrawnMargins() {
    // Every worker is asked to stop before any is joined, so they finish their current points side
    // by side, not one after another.
    for (std::jthread& worker : workers_) {
        worker.request_stop();
    }
    workers_.clear();
}

void DrawnMargins::StartSweep(const ModelSettings& settings) {
    {
        const std::lock_guard lock(mutex_);
        tasks_.clear();
    }
    ++sweep_;
    // What every point's margins share is worked out once for the sweep, on the first point
    // that asks.
    analysis_ = std::make_shared<const MarginsAnalysis>(settings);
    // Released rather than kept: the next sweep may want none of it.
    alfas_ = {};
    margins_ = {};
    known_ = {};
    known_prefix_ = 0;
    // Emitted last, so a slot reading the sizes or the prefix already finds them empty.
    emit Cleared();
}

void DrawnMargins::TakePoint(float alfa) {
    alfas_.push_back(alfa);
    if (wanted_) {
        Ask(alfas_.size() - 1);
    }
}

void DrawnMargins::TakePoint(float alfa, const std::optional<LoopMargins>& margins) {
    alfas_.push_back(alfa);
    Store(alfas_.size() - 1, margins);
}

void DrawnMargins::SetWanted(bool wanted) {
    {
        // Drops queued work in both directions. Switching on queues afresh from the known prefix,
        // so a point still waiting is not queued twice.
        const std::lock_guard lock(mutex_);
        tasks_.clear();
    }
    wanted_ = wanted;
    if (wanted) {
        Ask(known_prefix_);
    }
}

std::optional<LoopMargins> DrawnMargins::At(float alfa) {
    // The binary search relies on alfas arriving in ascending order, and the match is exact: a
    // float one bit away finds nothing.
    const auto found = std::lower_bound(alfas_.begin(), alfas_.end(), alfa);
    if (found == alfas_.end() || *found != alfa || !analysis_) {
        return std::nullopt;
    }
    const auto index = static_cast<std::size_t>(found - alfas_.begin());
    if (index >= known_.size() || !known_[index]) {
        Store(index, Engine::PointMargins(*analysis_, alfa));
    }
    return margins_[index];
}

void DrawnMargins::Store(std::size_t index, const std::optional<LoopMargins>& margins) {
    if (margins_.size() < alfas_.size()) {
        margins_.resize(alfas_.size());
        known_.resize(alfas_.size());
    }
    margins_[index] = margins;
    known_[index] = true;
    const std::size_t before = known_prefix_;
    // Results may come out of order: with points 0 and 2 known the prefix is 1, and storing point
    // 1 takes it to 3 with a single signal.
    while (known_prefix_ < known_.size() && known_[known_prefix_]) {
        ++known_prefix_;
    }
    if (known_prefix_ != before) {
        emit PrefixGrew();
    }
}

void DrawnMargins::Ask(std::size_t first) {
    if (!analysis_ || first >= alfas_.size()) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        for (std::size_t i = first; i < alfas_.size(); ++i) {
            // The known flags grow only in Store, so they can be shorter than the alfas; an index
            // past their end counts as unknown.
            if (i >= known_.size() || !known_[i]) {
                tasks_.push_back({sweep_, i, alfas_[i], analysis_});
            }
        }
    }
    if (workers_.empty()) {
        // hardware_concurrency may return 0, hence at least one worker.
        const unsigned count = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) {
            workers_.emplace_back([this](const std::stop_token& stop) { Work(stop); });
        }
    }
    wake_.notify_all();
    poll_.start();
}

void DrawnMargins::TakeResults() {
    std::vector<Result> results;
    {
        const std::lock_guard lock(mutex_);
        results.swap(results_);
        // A worker lowers the count and adds its result under one lock, so when both are zero the
        // swap above has taken the last result.
        if (tasks_.empty() && working_ == 0) {
            poll_.stop();  // nothing more is coming
        }
    }
    for (const Result& result : results) {
        if (result.sweep == sweep_ && result.index < alfas_.size()) {
            Store(result.index, result.margins);
        }
    }
}

void DrawnMargins::Work(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    // The wait says whether there are tasks, even once a stop is asked for.
    while (wake_.wait(lock, stop, [this] { return !tasks_.empty(); }) && !stop.stop_requested()) {
        const Task task = std::move(tasks_.front());
        tasks_.pop_front();
        ++working_;
        // The margins are computed unlocked, so other workers and the window's thread can use the
        // queues meanwhile.
        lock.unlock();
        Result result{task.sweep, task.index, Engine::PointMargins(*task.analysis, task.alfa)};
        lock.lock();
        --working_;
        results_.push_back(result);
    }
}

SweepAnalysis MarginsSweepView::AnalysisForNextSweep() {
    // Fixed for the whole sweep: TakePoint goes by this, even if the margins are switched on or
    // off midway.
    sweep_has_margins_ = margins_.Wanted();
    return sweep_has_margins_ ? SweepAnalysis::kRegionWithMargins : SweepAnalysis::kRegion;
}

void MarginsSweepView::ClearSeries(int series) {
    // A sweep clears its series only once it draws, its settings read.
    if (series == kErrorSeries) {
        if (const std::optional<ModelSettings>& settings = engine_.DrawnSettings()) {
            margins_.StartSweep(*settings);
        }
    }
    chart_.ClearSeries(series);
}

void MarginsSweepView::TakePoint(const SweepPoint& point) {
    if (sweep_has_margins_) {
        margins_.TakePoint(point.alfa, point.margins);
    } else {
        margins_.TakePoint(point.alfa);
    }
    chart_.TakePoint(point);
}

}  // namespace modal::ui
