/*
 * Computes a map, one sweep per row, on a thread of its own and keeps the finished rows for
 * drawing. On that thread a row sink gathers each sweep's points and appends the ended row to a
 * batch under a mutex; Take hands the batch to the caller. DrawnMap files such rows by index and
 * keeps flat arrays and running ranges beside them, which the picture reads through plain
 * pointers. Two helpers work out the first row's swept range and the text of a row's value.
 */
#include "drawn_map.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>

#include "engine/core/float_faults.h"
#include "engine/engine.h"
#include "engine/settings/message_log.h"
#include "engine/settings/number_text.h"
#include "engine/sweep/ending_text.h"
#include "engine/sweep/run_scheduler.h"
#include "engine/sweep/sweep_view.h"
#include "map_texts.h"

namespace modal::ui {
namespace {

// Stands for an absent alfa. It compares unequal even to itself, so it has to be tested for as a
// NaN.
constexpr double kNoAlfa = std::numeric_limits<double>::quiet_NaN();

}  // namespace

std::optional<MapSweptRange> SweptRangeOf(const std::filesystem::path& settings_path,
                                          const std::string& decimal_separator,
                                          const MapAxis& axis) {
    DiscardingLog log;
    Engine engine(log, settings_path, decimal_separator);
    // The range is that of row 0; the settings of other rows are not looked at.
    engine.SetOverrides({RowOverride(axis, 0, decimal_separator)});
    try {
        engine.LoadSettings();
    } catch (const FloatingPointError&) {
        // The rows say so, each in its place.
        ClearFloatFaults();
        return std::nullopt;
    }
    AlfaSequence alfas(engine.settings);
    MapSweptRange range;
    range.step = AsDouble(engine.settings.alfastep);
    // Counts one alfa past the limit before giving up, so a sweep that is too long ends with a
    // count above the limit and differs from one that just fits. `last` is then only the alfa
    // reached, not the sweep's end.
    while (range.count <= kMostWindowMapPoints) {
        const std::optional<float> alfa = alfas.Next();
        if (!alfa) {
            break;
        }
        range.first = range.count == 0 ? AsDouble(*alfa) : range.first;
        range.last = AsDouble(*alfa);
        ++range.count;
    }
    if (range.count == 0) {
        return std::nullopt;
    }
    return range;
}

std::string RowValueText(const MapAxis& axis, std::int64_t row) {
    std::string text = axis.Text(row);
    if (axis.integer) {
        return text;
    }
    const std::optional<Wide> read = ParseReal(text, ".");
    if (!read) {
        return text;
    }
    // As the settings file's reader stores a real: through double to single precision.
    const auto stored = static_cast<float>(static_cast<double>(*read));
    // The shortest digits that read back as the same single: 0.123456789 is stored as a single and
    // shown as 0.12345679.
    std::array<char, 32> shortest{};
    const auto [end, error] =
        std::to_chars(shortest.data(), shortest.data() + shortest.size(), stored);
    return error == std::errc() ? std::string(shortest.data(), end) : text;
}

// `done_` takes its size from the member, as the parameter has been moved from by then; this
// relies on `axis_` being declared ahead of `done_`.
DrawnMap::DrawnMap(MapAxis axis, const std::optional<MapSweptRange>& swept)
    : axis_(std::move(axis)), done_(static_cast<std::size_t>(axis_.rows)) {
    rows_.reserve(done_.size());
    for (std::int64_t i = 0; i < axis_.rows; ++i) {
        // A row still to come has its value but no cells, and does not count as failed.
        rows_.push_back({axis_.Value(i), 0, 0, kNoAlfa, kNoAlfa, kNoAlfa});
    }
    marks_.assign(done_.size(), ModalMapRowMarks{kNoAlfa, 0, 0});
    if (swept) {
        alfa_min_ = swept->first;
        alfa_max_ = swept->last;
        nominal_step_ = swept->step;
    }
}

void DrawnMap::AddRow(std::int64_t index, MapWindowRow row) {
    const auto at = static_cast<std::size_t>(index);
    // The checked access throws for an index outside the map before anything has changed; the
    // other arrays have the same length. Each index is to be added once, since the counters and
    // `failing_` only grow.
    ModalMapRow& kept = rows_.at(at);
    kept.cell_count = row.cells.size();
    kept.failed = row.figures.chose ? 0 : 1;
    kept.boundary = row.figures.boundary.value_or(kNoAlfa);
    kept.limit = row.figures.limit.value_or(kNoAlfa);
    kept.optimum = row.figures.optimum.value_or(kNoAlfa);
    ModalMapRowMarks& marks = marks_[at];
    marks.choice = row.figures.choice.value_or(kNoAlfa);
    // The spans of all rows share one array in order of arrival: with 5 spans there already, a row
    // with 2 gets first 5 and count 2.
    marks.failing_first = failing_.size();
    for (const AlfaSpan& span : row.figures.failing) {
        failing_.push_back({span.from, span.to});
    }
    marks.failing_count = failing_.size() - marks.failing_first;
    requirements_ = requirements_ || row.figures.requirements;
    for (const ModalMapCell& cell : row.cells) {
        // The points drawn span the axis, as in the command line's picture; the settings' range
        // stands in only until there are any.
        alfa_min_ = cells_known_ ? std::min(alfa_min_, cell.alfa) : cell.alfa;
        alfa_max_ = cells_known_ ? std::max(alfa_max_, cell.alfa) : cell.alfa;
        cells_known_ = true;
        // Zero, negative and NaN values stay out of the range of e.
        if (cell.e > 0.0) {
            e_low_ = e_known_ ? std::min(e_low_, cell.e) : cell.e;
            e_high_ = e_known_ ? std::max(e_high_, cell.e) : cell.e;
            e_known_ = true;
        }
    }
    // The first row added with two rising alfas settles the step: 0.5 and 0.75 give 0.25. Until
    // then Source gives the nominal one.
    if (!alfa_step_ && row.cells.size() >= 2 && row.cells[1].alfa > row.cells[0].alfa) {
        alfa_step_ = row.cells[1].alfa - row.cells[0].alfa;
    }
    rows_done_ += 1;
    rows_failed_ += row.figures.chose ? 0 : 1;
    // Moved last, because everything above still reads the row.
    done_[at] = std::move(row);
}

const MapWindowRow* DrawnMap::Row(std::size_t index) const {
    return index < done_.size() && done_[index] ? &*done_[index] : nullptr;
}

// The result borrows the map's arrays and key, so the map must outlive it and stay where it is.
// The alfa range and step are copies from the time of the call.
ModalMapSource DrawnMap::Source() const {
    return {axis_.key.c_str(), rows_.data(), rows_.size(), alfa_min_, alfa_max_,
            alfa_step_.value_or(nominal_step_), &Read,
            // The picture only reads through it.
            const_cast<DrawnMap*>(this)};
}

const ModalMapMarks* DrawnMap::Marks() const {
    if (!requirements_) {
        return nullptr;
    }
    // Rebuilt on each call, because adding a row may reallocate `failing_`; a view fetched before
    // that must be fetched again.
    marks_view_ = {marks_.data(), failing_.data(), failing_.size()};
    return &marks_view_;
}

std::optional<std::pair<double, double>> DrawnMap::ERange() const {
    if (!e_known_) {
        return std::nullopt;
    }
    return std::pair(e_low_, e_high_);
}

std::size_t DrawnMap::Read(void* context, std::size_t row, std::size_t first, ModalMapCell* buffer,
                           std::size_t capacity) {
    const auto& self = *static_cast<const DrawnMap*>(context);
    const MapWindowRow* kept = self.Row(row);
    if (kept == nullptr) {
        // A row still to come reads as empty, while one outside the map gives SIZE_MAX.
        return row < self.done_.size() ? 0 : SIZE_MAX;
    }
    // With 10 cells kept, a read from 8 with room for 5 gives 2.
    const std::size_t count =
        first >= kept->cells.size() ? 0 : std::min(capacity, kept->cells.size() - first);
    std::memcpy(buffer, kept->cells.data() + first, count * sizeof(ModalMapCell));
    return count;
}

/// Keeps a row's points as the map hands them over.
class CellView final : public SweepView {
public:
    explicit CellView(std::atomic<std::int64_t>& points) : points_(points) {}

    // Has to point at the current row before its first point arrives.
    MapWindowRow* row = nullptr;

    void ClearSeries(int /*series*/) override {}

    void TakePoint(const SweepPoint& point) override {
        // The count is shared by all rows, so the limit holds for the whole map. The old value is
        // compared: at a limit of N the Nth point sees N - 1 and is kept, the next one throws.
        // Relaxed order is enough, as no other data is passed through the counter.
        if (points_.fetch_add(1, std::memory_order_relaxed) >= kMostWindowMapPoints) {
            throw std::runtime_error(map_texts::kMapOutgrew);
        }
        row->cells.push_back({AsDouble(point.alfa), AsDouble(point.e)});
        row->umax.push_back(point.umax);
    }

    void AddPoint(int /*series*/, double /*x*/, double /*y*/, VclColor /*color*/) override {}

    void ProcessPendingEvents() override {}

private:
    std::atomic<std::int64_t>& points_;
};

/// The map's rows, handed over to the window's thread as they end.
class MapComputation::Rows final : public MapRowSink {
public:
    explicit Rows(MapComputation& owner) : owner_(owner), view_(owner.points_) {}

    SweepView& RowStarted(const MapRowStart& /*row*/) override {
        // One row object and one view serve all rows in turn, so a row must end before the next
        // starts.
        row_ = MapWindowRow{};
        view_.row = &row_;
        return view_;
    }

    void RowEnded(const MapRowStart& start, const MapRowEnd& end) override {
        // The row is completed before the lock is taken, so Take waits only for the append.
        row_.figures = FiguresOf(end);
        row_.settings = end.report.settings;
        row_.failure = end.failure;
        row_.ending = SweepEndingText(end.report);
        const std::lock_guard lock(owner_.mutex_);
        owner_.taken_.rows.emplace_back(start.index, std::move(row_));
    }

private:
    MapComputation& owner_;
    CellView view_;
    MapWindowRow row_;
};

// The thread may run before the constructor is done, so the members it uses must be declared ahead
// of `thread_`.
MapComputation::MapComputation(MapRun run)
    : thread_([this, run = std::move(run)]() mutable { Run(std::move(run)); }) {}

MapComputation::~MapComputation() {
    Stop();
}

void MapComputation::Run(MapRun run) {
    run.warn = [this](const SettingsWarning& warning) {
        const std::lock_guard lock(mutex_);
        taken_.warnings.push_back(warning);
    };
    std::string error;
    try {
        Rows rows(*this);
        RunMap(run, rows, &stop_);
    } catch (const std::exception& what) {
        // An exception leaving the thread's function would end the program, so it becomes a text
        // for Take to deliver.
        error = what.what();
    }
    const std::lock_guard lock(mutex_);
    // Set only after RunMap has returned or thrown.
    taken_.over = true;
    taken_.error = std::move(error);
}

MapComputation::Taken MapComputation::Take() {
    const std::lock_guard lock(mutex_);
    Taken taken = std::move(taken_);
    // That the map is over stays said.
    taken_ = Taken{};
    taken_.over = taken.over;
    return taken;
}

}  // namespace modal::ui
