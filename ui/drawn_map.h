#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/model.h"
#include "engine/map/map_axis.h"
#include "engine/map/map_rows.h"
#include "engine/settings/load_settings.h"
#include "picture_api/picture_module.h"

namespace modal::ui {

/// The most points a map window keeps: some 20 bytes each, for its picture and its tool tips.
/// A larger map is the command line's.
inline constexpr std::int64_t kMostWindowMapPoints = 10'000'000;

/// The alfas every row of a map sweeps, as its settings give them before any row runs.
struct MapSweptRange {
    double first = 0.0;
    double last = 0.0;
    double step = 0.0;
    /// How many points a row draws at most, counted up to kMostWindowMapPoints + 1.
    std::int64_t count = 0;
};

/// Reads the settings file as the map's first row would, without logging, and says which alfas
/// the rows sweep; empty when the settings cannot be read (a fault) or sweep nothing.
std::optional<MapSweptRange> SweptRangeOf(const std::filesystem::path& settings_path,
                                          const std::string& decimal_separator,
                                          const MapAxis& axis);

/// The value of row `row` of `axis` as the settings hold it, for people to read: a whole
/// number, or the shortest text of the float the row's text reads as. The command line's outputs
/// write the double the row was given (MapAxis::Text), which a script of another language names
/// alike but reads worse ("0.030000000000000002").
std::string RowValueText(const MapAxis& axis, std::int64_t row);

/// One row of a map once its sweep is over, as the window keeps it.
struct MapWindowRow {
    std::vector<ModalMapCell> cells;  ///< alfa and e of each drawn point, ascending in alfa
    std::vector<float> umax;          ///< max|u| of each
    MapRowFigures figures;
    /// The settings the row's sweep read; empty when reading them faulted.
    std::optional<ModelSettings> settings;
    std::string failure;  ///< why the row has no optimum; empty for one that chose it
    std::string ending;   ///< how its sweep ended and why there, when it ran
};

/// The rows of a map that the window has, for its picture, its tool tips and its double
/// clicks: every row of the axis from the start, each empty until its sweep is over. Lives on
/// the window's thread.
class DrawnMap {
public:
    /// `swept`, when known, gives the alfa axis its reach until a row has drawn points.
    DrawnMap(MapAxis axis, const std::optional<MapSweptRange>& swept);

    DrawnMap(const DrawnMap&) = delete;
    DrawnMap& operator=(const DrawnMap&) = delete;

    const MapAxis& Axis() const { return axis_; }

    /// Takes row `index`, over.
    void AddRow(std::int64_t index, MapWindowRow row);

    /// The row `index` once over; null before.
    const MapWindowRow* Row(std::size_t index) const;

    /// How many rows are over, and how many of them chose no optimum.
    std::int64_t RowsDone() const { return rows_done_; }

    std::int64_t RowsFailed() const { return rows_failed_; }

    /// The map as the picture takes it; valid until the next AddRow.
    ModalMapSource Source() const;

    /// The requirements' marks on every row, when some row's settings give requirements; valid
    /// until the next AddRow.
    const ModalMapMarks* Marks() const;

    /// The smallest and largest e of the rows over; empty before any point.
    std::optional<std::pair<double, double>> ERange() const;

private:
    static std::size_t Read(void* context, std::size_t row, std::size_t first, ModalMapCell* buffer,
                            std::size_t capacity);

    MapAxis axis_;
    std::vector<std::optional<MapWindowRow>> done_;
    std::vector<ModalMapRow> rows_;
    std::vector<ModalMapRowMarks> marks_;
    std::vector<ModalPictureSpan> failing_;
    mutable ModalMapMarks marks_view_{};  ///< what Marks() hands out, over the vectors above
    bool requirements_ = false;
    std::int64_t rows_done_ = 0;
    std::int64_t rows_failed_ = 0;
    double alfa_min_ = 0.0;
    double alfa_max_ = 0.0;
    bool cells_known_ = false;
    /// The cells are as wide as the sweep's step: that of the first two points of a row, as the
    /// command line's picture takes it, or before any, the settings' step.
    std::optional<double> alfa_step_;
    double nominal_step_ = 0.0;
    double e_low_ = 0.0;
    double e_high_ = 0.0;
    bool e_known_ = false;
};

/// A map computed on the engine's workers, as `map` computes it, while the window goes on: the
/// rows that are over wait for the window's thread to take them. Closing stops it promptly:
/// no row starts, and the rows under way are abandoned at their next point.
class MapComputation {
public:
    /// Starts the map at once. Rows beyond kMostWindowMapPoints points end it with an error.
    explicit MapComputation(MapRun run);
    /// Stops the map and waits for its threads: the runs under way stop at their next step.
    ~MapComputation();

    MapComputation(const MapComputation&) = delete;
    MapComputation& operator=(const MapComputation&) = delete;

    /// Asks the map to stop; from any thread.
    void Stop() { stop_.store(true); }

    struct Taken {
        std::vector<std::pair<std::int64_t, MapWindowRow>> rows;  ///< in order
        std::vector<SettingsWarning> warnings;                    ///< of the first row's reading
        bool over = false;  ///< the map's thread is done: nothing more comes
        std::string error;  ///< what ended the map before its last row, once over
    };

    /// What came since the last call.
    Taken Take();

private:
    class Rows;

    void Run(MapRun run);

    std::atomic<bool> stop_{false};
    std::mutex mutex_;  // guards what follows, shared with the map's thread
    Taken taken_;
    std::atomic<std::int64_t> points_{0};
    std::jthread thread_;  // last: it goes first, while what it uses is still there
};

}  // namespace modal::ui
