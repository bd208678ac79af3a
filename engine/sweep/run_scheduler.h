#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/core/loop_margins.h"
#include "engine/core/model.h"
#include "engine/core/run_outcome.h"
#include "engine/sweep/run_schedule.h"
#include "engine/sweep/sweep_view.h"

namespace modal {

/// The degrees of stability a sweep visits from alfa1, by the sweep's own rules (NextAlfa,
/// WithinSweep). The sequence ends early where the sweep itself would stop stepping: alfa no
/// longer grows, or the step overflows (the sweep then faults on its own thread). Never throws;
/// leaves no status flag raised.
class AlfaSequence {
public:
    explicit AlfaSequence(const ModelSettings& settings);

    /// The next degree of stability, or nothing once the sequence has ended.
    std::optional<float> Next();

private:
    ModelSettings settings_;
    float alfa_;
    bool ended_ = false;
};

/// Work on a run's loop that a sweep's workers do beside the run: its margins, from the
/// controller it ran with. Called on any worker thread, so it must keep no state of its own.
using RunAnalysis = std::function<std::optional<LoopMargins>(const ControllerParameters&)>;

/// Computes the runs of a sweep on worker threads, ahead of the sweep, and hands their
/// outcomes over strictly in the order of the sweep's degrees of stability. How far the workers
/// run ahead of the consumer is bounded. A run whose outcome ends the sweep (it did not
/// complete, or its peak is above the sweep's limit) is the last one handed over, and no run
/// past it is started once it is known; whatever lies beyond it, or beyond where the consumer
/// stopped asking, is dropped unseen: destroying the scheduler cancels the runs under way and
/// joins the workers. The sweep takes a finished batch whole and wakes a worker only when there
/// is room for another, so that neither side contends for the other's lock run by run.
class RunScheduler {
public:
    /// `analysis`, when given, is done by the workers for every completed run they hand over.
    RunScheduler(const ModelSettings& settings, RunSchedule schedule, RunAnalysis analysis = {});
    ~RunScheduler();

    RunScheduler(const RunScheduler&) = delete;
    RunScheduler& operator=(const RunScheduler&) = delete;

    /// The outcome of the next run in sweep order. While it is being computed, `wait` is
    /// called with it pending and must return once it is ready (`PendingResult::Wait` does
    /// just that). Nothing once no further run will be computed: the sequence ended, a run
    /// ended the sweep, or no worker could be started. An outcome of kind kCancelled means its
    /// worker could not compute it; the consumer computes that run itself.
    std::optional<RunOutcome> Next(const std::function<void(PendingResult&)>& wait);

    /// The most runs that were ever computed or being computed ahead of the consumer.
    std::size_t HighestLookahead() const;

    /// The settings as the scheduler resolved them.
    const RunSchedule& Schedule() const { return schedule_; }

private:
    struct Batch {
        std::int64_t first = 0;
        std::vector<float> alfas;
        std::vector<RunOutcome> outcomes;
        bool done = false;
    };

    class PendingNext;

    /// Starts the workers; a sweep without runs never does.
    void Start();
    void Work();
    /// Takes the next batch off the sequence, or nothing when there is none; the caller holds
    /// the mutex.
    Batch* Issue();
    /// Records a finished batch and where the sweep will stop; the caller holds the mutex.
    void Finish(Batch& batch);
    /// Whether a worker may take the next batch now; the caller holds the mutex.
    bool CanIssue() const;
    /// Whether no batch will ever be issued again; the caller holds the mutex.
    bool IssuingEnded() const;
    /// Whether the next outcome is in a finished batch; the caller holds the mutex.
    bool NextReady() const;
    /// Whether the next outcome will never come; the caller holds the mutex.
    bool NextNeverComes() const;

    /// Works out `analysis_` for the completed runs of `batch` up to the one ending the sweep.
    void Analyse(Batch& batch);

    const ModelSettings settings_;
    RunSchedule schedule_;
    const RunAnalysis analysis_;
    std::atomic<bool> cancel_{false};

    mutable std::mutex mutex_;
    std::condition_variable work_changed_;    // workers wait for room ahead or for the end
    std::condition_variable result_changed_;  // the consumer waits for the next outcome
    AlfaSequence sequence_;
    bool sequence_ended_ = false;
    bool broken_ = false;  // a worker could not issue work: the consumer computes the rest
    bool started_ = false;
    bool stopping_ = false;
    std::int64_t issued_ = 0;    // runs handed to workers
    std::int64_t consumed_ = 0;  // runs handed to the consumer, counted a batch at a time
    std::int64_t end_ = std::numeric_limits<std::int64_t>::max();  // no run from here on is wanted
    std::size_t highest_lookahead_ = 0;
    std::deque<std::unique_ptr<Batch>> batches_;  // issued and not yet taken, in order

    // The consumer's alone, read without the mutex: the finished batch it is handing over,
    // which no worker touches any more, and how far into it the sweep may go.
    std::unique_ptr<Batch> taken_;
    std::size_t taken_next_ = 0;
    std::size_t taken_end_ = 0;

    std::vector<std::thread> workers_;
};

}  // namespace modal
