#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QObject>
#include <QTimer>

#include "engine/engine.h"
#include "engine/sweep/sweep_view.h"

namespace modal::ui {

/// The margins of the points the last sweep drew, for the tool tip and the margins window: as
/// the sweep hands them over where it worked them out, otherwise worked out on a thread of
/// their own while every point's are wanted, or at once for the one point a tool tip asks
/// about. Lives on the window's thread; its workers never touch the window or the engine.
class DrawnMargins : public QObject {
    Q_OBJECT

public:
    explicit DrawnMargins(QObject* parent = nullptr);
    /// Waits for the workers to finish the points they are on: some milliseconds at most.
    ~DrawnMargins() override;

    /// A sweep of `settings` starts drawing: the points of the last one go.
    void StartSweep(const ModelSettings& settings);

    /// The sweep drew a point at `alfa` (ascending along a sweep), with its margins when the
    /// sweep worked them out: `margins` then holds them, empty when its loop cannot be analysed.
    void TakePoint(float alfa);
    void TakePoint(float alfa, const std::optional<LoopMargins>& margins);

    /// Whether every drawn point's margins are wanted (the margins window is open): those not
    /// known are worked out in the order drawn, and PrefixGrew tells as they come.
    void SetWanted(bool wanted);

    bool Wanted() const { return wanted_; }

    /// The margins of the drawn point at `alfa`, worked out now when they are not known yet;
    /// empty when no point was drawn there or its loop cannot be analysed.
    std::optional<LoopMargins> At(float alfa);

    /// How many points the sweep has drawn.
    std::size_t size() const { return alfas_.size(); }

    /// How many points from the first on have their margins known.
    std::size_t KnownPrefix() const { return known_prefix_; }

    float AlfaAt(std::size_t index) const { return alfas_.at(index); }

    /// Of a point within KnownPrefix.
    const std::optional<LoopMargins>& MarginsAt(std::size_t index) const {
        return margins_.at(index);
    }

signals:
    /// A new sweep started: every point went.
    void Cleared();
    /// KnownPrefix grew.
    void PrefixGrew();

private:
    /// A point to work out, by the analysis of the sweep that drew it.
    struct Task {
        std::uint64_t sweep = 0;
        std::size_t index = 0;
        float alfa = 0.0f;
        std::shared_ptr<const MarginsAnalysis> analysis;
    };

    struct Result {
        std::uint64_t sweep = 0;
        std::size_t index = 0;
        std::optional<LoopMargins> margins;
    };

    /// Keeps the margins of point `index` and moves the known prefix on.
    void Store(std::size_t index, const std::optional<LoopMargins>& margins);
    /// Hands the workers every point from `first` on whose margins are not known.
    void Ask(std::size_t first);
    /// Takes what the workers have found (on the window's thread).
    void TakeResults();
    void Work(const std::stop_token& stop);

    std::shared_ptr<const MarginsAnalysis> analysis_;  ///< of the last sweep's settings
    std::vector<float> alfas_;
    // Parallel to alfas_ once any point's margins are known: a sweep nobody asks about costs
    // no more than its alfas.
    std::vector<std::optional<LoopMargins>> margins_;
    std::vector<bool> known_;
    std::size_t known_prefix_ = 0;
    bool wanted_ = false;
    std::uint64_t sweep_ = 0;  // counts the sweeps: a result of an earlier one is dropped
    // Takes the workers' results on the window's thread while they work: polled rather than
    // posted, so that no event crosses from a worker to the window.
    QTimer poll_;

    std::mutex mutex_;  // guards what follows, shared with the workers
    std::condition_variable_any wake_;
    std::deque<Task> tasks_;
    std::size_t working_ = 0;  // tasks taken whose results are not in results_ yet
    std::vector<Result> results_;
    // One per hardware thread, started when first needed; last: they go first, while what
    // they use is still there.
    std::vector<std::jthread> workers_;
};

/// The sweep's view of the main window's chart, noting on the way the points it draws and their
/// margins where the sweep worked them out.
class MarginsSweepView final : public SweepView {
public:
    /// All three outlive the view; `engine` is the one whose sweeps draw through it.
    MarginsSweepView(SweepView& chart, DrawnMargins& margins, const Engine& engine)
        : chart_(chart), margins_(margins), engine_(engine) {}

    /// The analysis the next sweep is to ask for: the margins of every point while they are
    /// wanted, worked out by the sweep itself; otherwise only what the chart shades.
    SweepAnalysis AnalysisForNextSweep();

    void ClearSeries(int series) override;
    void TakePoint(const SweepPoint& point) override;

    void AddPoint(int series, double x, double y, VclColor color) override {
        chart_.AddPoint(series, x, y, color);
    }

    void ProcessPendingEvents() override { chart_.ProcessPendingEvents(); }

    void WaitForResult(PendingResult& result) override { chart_.WaitForResult(result); }

private:
    SweepView& chart_;
    DrawnMargins& margins_;
    const Engine& engine_;
    bool sweep_has_margins_ = false;
};

}  // namespace modal::ui
