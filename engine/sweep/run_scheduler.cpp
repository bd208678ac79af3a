#include "engine/sweep/run_scheduler.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <pthread.h>  // pthread_setschedparam
#include <sched.h>    // sched_getaffinity, SCHED_BATCH
#include <system_error>
#include <utility>

#include "engine/core/float_faults.h"
#include "engine/fast/run_outcomes.h"
#include "engine/sweep/rules.h"

namespace modal {
namespace {

/// How many batches per worker may be computed ahead of the sweep: enough that no worker
/// waits on a consumer that is briefly busy drawing, few enough that little is thrown away
/// when the sweep stops.
constexpr std::size_t kBatchesAheadPerWorker = 4;

RunSchedule Resolve(RunSchedule schedule) {
    if (schedule.jobs == 0) {
        schedule.jobs = DefaultJobs();
    }
    if (schedule.batch_size == 0) {
        // The runs the kernel integrates side by side: the sweep waits for the whole batch that
        // holds its next run, but the batch's runs take no longer together than one alone.
        schedule.batch_size = PreferredBatchSize();
    }
    if (schedule.lookahead == 0) {
        schedule.lookahead = kBatchesAheadPerWorker * schedule.jobs * schedule.batch_size;
    }
    // A batch never holds more runs than may be computed ahead.
    schedule.batch_size = std::min(schedule.batch_size, schedule.lookahead);
    return schedule;
}

/// Tells the kernel that the calling worker only computes, so that waking it does not preempt
/// the sweep's own thread on a processor they share. The sweep takes the runs in order and is
/// often the slower side (it analyses every point for --json, it draws in the window); with
/// more workers than free processors, woken workers would otherwise take its processor in
/// turn, and more workers made the sweep slower.
void YieldToTheSweep() {
#if defined(__linux__)
    const sched_param parameters{};
    // A worker that keeps its normal policy computes the same runs.
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &parameters);
#endif
}

}  // namespace

unsigned DefaultJobs() {
#if defined(__linux__)
    cpu_set_t processors;
    CPU_ZERO(&processors);
    if (sched_getaffinity(0, sizeof processors, &processors) == 0) {
        if (const int count = CPU_COUNT(&processors); count > 0) {
            return static_cast<unsigned>(count);
        }
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

AlfaSequence::AlfaSequence(const ModelSettings& settings)
    : settings_(settings), alfa_(settings.alfa1) {}

std::optional<float> AlfaSequence::Next() {
    if (ended_ || !WithinSweep(settings_, alfa_)) {
        ended_ = true;
        return std::nullopt;
    }
    const float current = alfa_;
    const std::optional<float> next = NextAlfa(settings_, alfa_);
    // The sweep faults on an overflowing step and stops where the step is lost; either way no
    // run follows this one. The flags of this arithmetic are nobody's business.
    ClearFloatFaults();
    if (!next || !std::isfinite(*next)) {
        ended_ = true;
    } else {
        alfa_ = *next;
    }
    return current;
}

/// The consumer's view of the next outcome while it is under way.
class RunScheduler::PendingNext final : public PendingResult {
public:
    explicit PendingNext(RunScheduler& scheduler) : scheduler_(scheduler) {}

    bool Ready() override {
        const std::lock_guard lock(scheduler_.mutex_);
        return Settled();
    }

    bool WaitFor(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(scheduler_.mutex_);
        return scheduler_.result_changed_.wait_for(lock, timeout, [this] { return Settled(); });
    }

    void Wait() override {
        std::unique_lock lock(scheduler_.mutex_);
        scheduler_.result_changed_.wait(lock, [this] { return Settled(); });
    }

private:
    bool Settled() const { return scheduler_.NextReady() || scheduler_.NextNeverComes(); }

    RunScheduler& scheduler_;
};

RunScheduler::RunScheduler(const ModelSettings& settings, RunSchedule schedule,
                           RunAnalysis analysis)
    : settings_(settings),
      schedule_(Resolve(schedule)),
      analysis_(std::move(analysis)),
      sequence_(settings) {}

RunScheduler::~RunScheduler() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Runs under way stop at their next step; nobody will look at them.
    cancel_.store(true, std::memory_order_relaxed);
    work_changed_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

void RunScheduler::Start() {
    started_ = true;
    try {
        workers_.reserve(schedule_.jobs);
        for (unsigned i = 0; i < schedule_.jobs; ++i) {
            workers_.emplace_back([this] { Work(); });
        }
    } catch (const std::exception&) {
        // Fewer workers than asked for still do the job; with none at all the consumer
        // computes every run itself.
    }
}

bool RunScheduler::IssuingEnded() const {
    return sequence_ended_ || broken_ || issued_ >= end_;
}

bool RunScheduler::CanIssue() const {
    if (IssuingEnded()) {
        return false;
    }
    // A worker waits for room for a whole batch, so that batches stay full while the sweep
    // consumes them one run at a time.
    const auto batch = static_cast<std::int64_t>(schedule_.batch_size);
    const auto lookahead = static_cast<std::int64_t>(schedule_.lookahead);
    const std::int64_t wanted = std::min(batch, end_ - issued_);
    return (issued_ - consumed_) + wanted <= lookahead;
}

bool RunScheduler::NextReady() const {
    return !batches_.empty() && batches_.front()->done;
}

bool RunScheduler::NextNeverComes() const {
    return consumed_ >= end_ || (consumed_ == issued_ && IssuingEnded()) || workers_.empty();
}

RunScheduler::Batch* RunScheduler::Issue() {
    const auto wanted = static_cast<std::size_t>(
        std::min(static_cast<std::int64_t>(schedule_.batch_size), end_ - issued_));
    // Everything that may throw comes before the sequence moves on, so that no run is ever
    // taken off it and lost.
    auto batch = std::make_unique<Batch>();
    batch->alfas.reserve(wanted);
    batch->outcomes.resize(wanted);
    batches_.push_back(std::move(batch));
    Batch& issued = *batches_.back();
    issued.first = issued_;
    while (issued.alfas.size() < wanted) {
        const std::optional<float> alfa = sequence_.Next();
        if (!alfa) {
            sequence_ended_ = true;
            break;
        }
        issued.alfas.push_back(*alfa);
    }
    if (issued.alfas.empty()) {
        batches_.pop_back();
        return nullptr;
    }
    issued.outcomes.resize(issued.alfas.size());
    issued_ += static_cast<std::int64_t>(issued.alfas.size());
    highest_lookahead_ =
        std::max(highest_lookahead_, static_cast<std::size_t>(issued_ - consumed_));
    return &issued;
}

void RunScheduler::Finish(Batch& batch) {
    batch.done = true;
    for (std::size_t i = 0; i < batch.outcomes.size(); ++i) {
        if (EndsSweep(batch.outcomes[i])) {
            end_ = std::min(end_, batch.first + static_cast<std::int64_t>(i) + 1);
            break;
        }
    }
}

void RunScheduler::Work() {
    YieldToTheSweep();
    std::unique_lock lock(mutex_);
    for (;;) {
        work_changed_.wait(lock, [this] { return stopping_ || IssuingEnded() || CanIssue(); });
        if (stopping_ || IssuingEnded()) {
            break;
        }
        Batch* batch = nullptr;
        try {
            batch = Issue();
        } catch (const std::exception&) {
            broken_ = true;
        }
        if (batch == nullptr) {
            break;
        }
        // Each worker woken must find a batch to take, or the wake-ups cost more than the runs:
        // wake one more only while there is room for another whole batch, and all of them once
        // there is nothing left to take, so that they go.
        const bool room_left = CanIssue();
        const bool issuing_ended = IssuingEnded();
        lock.unlock();
        if (issuing_ended) {
            work_changed_.notify_all();
        } else if (room_left) {
            work_changed_.notify_one();
        }
        try {
            ComputeRunOutcomes(settings_, batch->alfas, batch->outcomes, &cancel_,
                               RunsWanted::kUpToSweepEnd);
            Analyse(*batch);
        } catch (const std::exception&) {
            // Not one of the runs counts: the consumer computes them itself.
            for (std::size_t i = 0; i < batch->outcomes.size(); ++i) {
                batch->outcomes[i] = RunOutcome{};
                batch->outcomes[i].alfa = batch->alfas[i];
            }
        }
        lock.lock();
        const std::int64_t end_before = end_;
        Finish(*batch);
        // The consumer waits only for the batch at the front.
        const bool next_ready = batches_.front().get() == batch;
        const bool end_moved = end_ != end_before;
        lock.unlock();
        if (next_ready) {
            result_changed_.notify_one();
        }
        if (end_moved) {
            // Workers waiting for room may have nothing left to do.
            work_changed_.notify_all();
        }
        lock.lock();
    }
    lock.unlock();
    // The consumer may be waiting for a run that will now never come.
    result_changed_.notify_all();
    work_changed_.notify_all();
}

void RunScheduler::Analyse(Batch& batch) {
    if (!analysis_) {
        return;
    }
    for (RunOutcome& outcome : batch.outcomes) {
        if (cancel_.load(std::memory_order_relaxed)) {
            return;
        }
        if (outcome.kind == RunOutcome::Kind::kCompleted) {
            try {
                outcome.margins = analysis_(outcome.parameters);
                outcome.margins_known = true;
            } catch (const std::exception&) {
                // The sweep works them out itself.
            }
        }
        if (EndsSweep(outcome)) {
            return;
        }
    }
}

std::optional<RunOutcome> RunScheduler::Next(const std::function<void(PendingResult&)>& wait) {
    if (schedule_.on_sweep_thread) {
        return std::nullopt;
    }
    // A finished batch is the consumer's alone: most outcomes are handed over without the
    // mutex, which the workers then take once per batch rather than once per run.
    if (taken_ && taken_next_ < taken_end_) {
        return std::move(taken_->outcomes[taken_next_++]);
    }
    // Freed once the mutex is let go.
    const std::unique_ptr<Batch> spent = std::move(taken_);
    std::unique_lock lock(mutex_);
    if (!started_) {
        Start();
    }
    if (spent) {
        consumed_ = spent->first + static_cast<std::int64_t>(taken_next_);
        // Room for a whole batch may have opened; one worker takes it and wakes the next if
        // there is more.
        if (CanIssue()) {
            lock.unlock();
            work_changed_.notify_one();
            lock.lock();
        }
    }
    if (!NextReady() && !NextNeverComes()) {
        lock.unlock();
        PendingNext pending(*this);
        wait(pending);
        lock.lock();
        // The callback should have waited; make sure of it.
        result_changed_.wait(lock, [this] { return NextReady() || NextNeverComes(); });
    }
    // Past the run that ends the sweep nothing is handed over, even when a later batch
    // finished first.
    if (consumed_ >= end_ || !NextReady()) {
        return std::nullopt;
    }
    // No worker writes a finished batch again, and the end of the sweep can only have moved
    // into it from this batch or an earlier one: how far the sweep may go into it is settled.
    taken_ = std::move(batches_.front());
    batches_.pop_front();
    taken_next_ = static_cast<std::size_t>(consumed_ - taken_->first);
    taken_end_ = static_cast<std::size_t>(
        std::min(end_ - taken_->first, static_cast<std::int64_t>(taken_->outcomes.size())));
    lock.unlock();
    return std::move(taken_->outcomes[taken_next_++]);
}

std::size_t RunScheduler::HighestLookahead() const {
    const std::lock_guard lock(mutex_);
    return highest_lookahead_;
}

}  // namespace modal
