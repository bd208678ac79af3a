#include "engine/map/map_rows.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <malloc.h>  // malloc_trim
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "engine/core/float_faults.h"
#include "engine/engine.h"
#include "engine/settings/error_text.h"
#include "engine/settings/texts.h"
#include "engine/sweep/run_schedule.h"

namespace modal {
namespace {

/// Thrown through the sweep to abandon it once the map is told to stop.
struct MapStopped {};

static_assert(std::is_trivially_copyable_v<SweepPoint>, "points are kept aside as bytes");

/// A row's points, kept aside in a file without a name until the row's turn comes: a row that
/// runs ahead of the outputs holds no memory for them.
class KeptPoints final : public SweepView {
public:
    explicit KeptPoints(const std::atomic<bool>* stop) : file_(std::tmpfile()), stop_(stop) {}

    ~KeptPoints() override {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    KeptPoints(const KeptPoints&) = delete;
    KeptPoints& operator=(const KeptPoints&) = delete;

    void ClearSeries(int /*series*/) override {}

    void TakePoint(const SweepPoint& point) override {
        ThrowIfStopped();
        if (file_ == nullptr || std::fwrite(&point, sizeof point, 1, file_) != 1) {
            throw std::runtime_error("Cannot keep a map row's points in the temporary folder: " +
                                     std::string(std::strerror(errno)));
        }
        ++count_;
        if (point.margins) {
            margins_.emplace_back(point.alfa, *point.margins);
        }
    }

    /// The margins the sweep worked out for its point at `alfa`, when it did.
    std::optional<LoopMargins> MarginsAt(float alfa) const {
        const auto found = std::find_if(margins_.begin(), margins_.end(),
                                        [alfa](const auto& kept) { return kept.first == alfa; });
        return found != margins_.end() ? std::optional(found->second) : std::nullopt;
    }

    void AddPoint(int /*series*/, double /*x*/, double /*y*/, VclColor /*color*/) override {}

    void ProcessPendingEvents() override {}

    void WaitForResult(PendingResult& result) override {
        // Waits in slices, so that a stop is seen while a long run is under way.
        while (!result.WaitFor(std::chrono::milliseconds(50))) {
            ThrowIfStopped();
        }
    }

    /// Hands every point kept to `view`, in order.
    void ReplayTo(SweepView& view) {
        if (file_ == nullptr || std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
            throw std::runtime_error("Cannot read a map row's points back");
        }
        for (std::int64_t i = 0; i < count_; ++i) {
            SweepPoint point;
            if (std::fread(&point, sizeof point, 1, file_) != 1) {
                throw std::runtime_error("Cannot read a map row's points back");
            }
            view.TakePoint(point);
            view.ProcessPendingEvents();
        }
    }

private:
    void ThrowIfStopped() const {
        if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
            throw MapStopped{};
        }
    }

    std::FILE* file_;
    const std::atomic<bool>* stop_;
    std::int64_t count_ = 0;
    /// Each point's margins where the sweep worked them out: the optimum's come from here.
    std::vector<std::pair<float, LoopMargins>> margins_;
};

/// Why a row chose no optimum, or has a lost step to tell; empty for a completed row.
std::string RowFailure(const SweepReport& report) {
    switch (report.ending) {
        case Ending::kCompleted:
            return {};
        case Ending::kRefused:
        case Ending::kAlfaStepLost:
            return report.line;
        case Ending::kFault:
            return ErrorBoxText(report.fault);
        case Ending::kNoRunCompleted:
        case Ending::kNotANumber:
            break;
    }
    return texts::kNoRunCompleted;
}

/// One row run to its end, waiting for its turn at the outputs.
struct FinishedRow {
    MapRowStart start;
    std::unique_ptr<KeptPoints> points;
    SweepReport report;
    std::vector<std::string> log;
    std::optional<LoopMargins> margins;
    bool stopped = false;
    std::exception_ptr error;  ///< what no row may swallow: memory, the temporary folder
};

/// Gives the heap a finished row's engine, analysis and workers left behind back to the system,
/// so that many rows side by side do not each keep theirs for the map's whole life. One thread
/// at a time, the one that writes the rows out: the allocator's trim walks every thread's
/// arena. A sanitizer's allocator keeps its own pages and is not asked.
void HandBackTheHeap() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return;
#elif defined(__has_feature)
#    if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return;
#    else
    malloc_trim(0);
#    endif
#else
    malloc_trim(0);
#endif
}

/// Runs row `index` of `map` to its end on the calling thread.
std::unique_ptr<FinishedRow> RunRow(const MapRun& map, std::int64_t index,
                                    const RunSchedule& schedule, const std::atomic<bool>* stop) {
    auto row = std::make_unique<FinishedRow>();
    row->start = {index, map.axis.Value(index), map.axis.Text(index)};
    try {
        row->points = std::make_unique<KeptPoints>(stop);
        LineCollector log;
        Engine engine(log, map.settings_path, map.decimal_separator);
        if (index == 0 && map.warn) {
            engine.SetSettingsWarningHandler(map.warn);
        }
        engine.SetSchedule(schedule);
        std::vector<SettingOverride> overrides = map.overrides;
        overrides.push_back(RowOverride(map.axis, index, map.decimal_separator));
        engine.SetOverrides(std::move(overrides));
        try {
            engine.RunSweep(*row->points, map.analysis);
        } catch (const FloatingPointError&) {
            // The row's report says so; the map goes on.
        }
        row->report = engine.LastSweep();
        row->log = std::move(log.lines);
        if (map.margins_at_optimum && row->report.ChoseOptimum() && row->report.settings) {
            // The optimum is a drawn point, its controller the one its run had.
            row->margins = row->points->MarginsAt(row->report.optimum);
            if (!row->margins) {
                row->margins = MarginsOf(*row->report.settings, row->report.parameters);
            }
        }
    } catch (const MapStopped&) {
        row->stopped = true;
    } catch (...) {
        row->error = std::current_exception();
    }
    return row;
}

}  // namespace

MapRowFigures FiguresOf(const MapRowEnd& end) {
    const SweepReport& report = end.report;
    MapRowFigures figures;
    figures.chose = report.ChoseOptimum();
    if (report.stability) {
        figures.boundary = report.stability->RegionStart();
    }
    if (!figures.chose) {
        return figures;
    }
    if (report.alfa_limit) {
        figures.limit = AsDouble(*report.alfa_limit);
    }
    figures.optimum = AsDouble(report.optimum);
    if (report.requirements) {
        figures.requirements = true;
        if (report.requirements->choice) {
            figures.choice = AsDouble(report.requirements->choice->alfa);
        }
        figures.failing = report.requirements->failing;
    }
    return figures;
}

SettingOverride RowOverride(const MapAxis& axis, std::int64_t row,
                            std::string_view decimal_separator) {
    std::string text = axis.Text(row);
    if (const std::size_t point = text.find('.'); point != std::string::npos) {
        text.replace(point, 1, decimal_separator);
    }
    return {axis.key, std::move(text)};
}

MapSummary RunMap(const MapRun& map, MapRowSink& sink, const std::atomic<bool>* stop) {
    // Several rows at once, each with one worker beside its sweep: the analysis a sweep does on
    // its own thread then runs on every core too, which one row at a time on all the workers
    // would leave to one.
    const unsigned cores = map.schedule.jobs != 0 ? map.schedule.jobs : DefaultJobs();
    const auto threads = static_cast<unsigned>(
        std::min<std::int64_t>(cores, std::max<std::int64_t>(map.axis.rows, 1)));
    RunSchedule schedule = map.schedule;
    schedule.jobs = 1;
    // Rows finished ahead of the outputs wait, their points on disk; this many at most.
    const std::int64_t ahead = 2 * static_cast<std::int64_t>(threads);

    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::int64_t, std::unique_ptr<FinishedRow>> finished;
    std::int64_t next_row = 0;  // the next row a thread takes
    std::int64_t next_out = 0;  // the next row the outputs take
    bool ending = false;        // a stop, an error or the outputs failed: no row starts

    const auto work = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] {
                return ending || next_row >= map.axis.rows || next_row < next_out + ahead;
            });
            if (ending || next_row >= map.axis.rows ||
                (stop != nullptr && stop->load(std::memory_order_relaxed))) {
                break;
            }
            const std::int64_t index = next_row++;
            lock.unlock();
            std::unique_ptr<FinishedRow> row = RunRow(map, index, schedule, stop);
            lock.lock();
            finished[index] = std::move(row);
            changed.notify_all();
        }
        changed.notify_all();
    };

    MapSummary summary;
    std::exception_ptr error;
    {
        std::vector<std::jthread> workers;
        workers.reserve(threads);
        for (unsigned i = 0; i < threads; ++i) {
            workers.emplace_back(work);
        }
        std::unique_lock lock(mutex);
        while (next_out < map.axis.rows) {
            changed.wait(lock, [&] {
                const bool all_gone =
                    next_row >= map.axis.rows || ending || (stop != nullptr && stop->load());
                return finished.contains(next_out) ||
                       (all_gone && finished.empty() && next_row <= next_out);
            });
            const auto found = finished.find(next_out);
            if (found == finished.end()) {
                summary.stopped = true;
                break;
            }
            std::unique_ptr<FinishedRow> row = std::move(found->second);
            finished.erase(found);
            if (row->stopped || row->error) {
                summary.stopped = row->stopped;
                error = row->error;
                ending = true;
                changed.notify_all();
                break;
            }
            lock.unlock();
            try {
                row->points->ReplayTo(sink.RowStarted(row->start));
                const MapRowEnd end{row->report, row->log, row->margins, RowFailure(row->report)};
                ++summary.rows;
                summary.failed += row->report.ChoseOptimum() ? 0 : 1;
                sink.RowEnded(row->start, end);
            } catch (...) {
                error = std::current_exception();
            }
            row.reset();
            HandBackTheHeap();
            lock.lock();
            ++next_out;
            changed.notify_all();
            if (error) {
                ending = true;
                break;
            }
        }
        ending = true;
        changed.notify_all();
        lock.unlock();
        // The threads finish the rows under way, which a stop abandons at their next point.
    }
    if (stop != nullptr && stop->load() && summary.rows < map.axis.rows) {
        summary.stopped = true;
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return summary;
}

}  // namespace modal
