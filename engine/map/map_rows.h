#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/analysis/margins.h"
#include "engine/map/map_axis.h"
#include "engine/settings/load_settings.h"
#include "engine/sweep/run_schedule.h"
#include "engine/sweep/sweep_report.h"
#include "engine/sweep/sweep_view.h"

namespace modal {

/// One row of a map as it starts: which value of the axis' key it sweeps under.
struct MapRowStart {
    std::int64_t index = 0;
    double value = 0.0;
    std::string text;  ///< the value as the outputs write it (MapAxis::Text)
};

/// One row of a map once its sweep is over: what `sweep --set KEY=value` would report.
struct MapRowEnd {
    const SweepReport& report;
    /// The lines the sweep's log received, as sweep's standard output would show them.
    const std::vector<std::string>& log;
    /// The sampled loop's margins at the optimum, when the sweep chose one and the loop could
    /// be analysed; only when MapRun::margins_at_optimum asks for them.
    std::optional<LoopMargins> margins;
    /// Why the row has no optimum (the refusal's or the lost step's line, the fault's message,
    /// or that no run completed); empty for a row that completed.
    std::string failure;
};

/// What a picture of a map shows of a finished row, its alfas in double: each empty where the
/// row has none.
struct MapRowFigures {
    bool chose = false;              ///< the sweep chose its optimum
    std::optional<double> boundary;  ///< where the sampled loop's ρ crosses 1
    std::optional<double> limit;     ///< the first alfa whose max|u| exceeded u0
    std::optional<double> optimum;   ///< the chosen alfa
    bool requirements = false;       ///< the row's settings give design requirements
    std::optional<double> choice;    ///< the alfa chosen under them
    std::vector<AlfaSpan> failing;   ///< where they fail
};

/// What a picture shows of the row that ended as `end`; a row without an optimum shows its
/// points alone.
MapRowFigures FiguresOf(const MapRowEnd& end);

/// Where a map's rows go once they have run, in the order of the axis, on the thread that runs
/// the map.
class MapRowSink {
public:
    /// The view that takes the row's points, each as TakePoint and ProcessPendingEvents; it
    /// lives until RowEnded.
    virtual SweepView& RowStarted(const MapRowStart& row) = 0;
    virtual void RowEnded(const MapRowStart& row, const MapRowEnd& end) = 0;

protected:
    ~MapRowSink() = default;
};

/// A design map: the sweep of alfa once per value of a second setting.
struct MapRun {
    std::filesystem::path settings_path;
    std::string decimal_separator;
    std::vector<SettingOverride> overrides;  ///< as --set gives them; the row's value goes last
    MapAxis axis;
    RunSchedule schedule;
    SweepAnalysis analysis = SweepAnalysis::kNone;
    bool margins_at_optimum = false;
    /// The settings file's warnings, told for the first row only: every row reads the same file.
    std::function<void(const SettingsWarning&)> warn;
};

/// How a map went.
struct MapSummary {
    std::int64_t rows = 0;    ///< rows that ran
    std::int64_t failed = 0;  ///< of them, rows without a completed sweep
    bool stopped = false;     ///< `stop` was set before every row ran
};

/// Runs the map's rows, each exactly the sweep that `sweep --set KEY=value` runs, on its own
/// engine: as many rows at once as the schedule has workers, each row's runs on one worker
/// beside its sweep, and hands them to `sink` in order. A fault ends its row only. Once `stop`
/// is set (from any thread) no further row starts and the rows under way are abandoned at their
/// next point. What no row may swallow (memory, the temporary folder) is thrown once the
/// threads are done.
MapSummary RunMap(const MapRun& map, MapRowSink& sink, const std::atomic<bool>* stop = nullptr);

/// The override a row's value becomes: the text with the user's decimal separator.
SettingOverride RowOverride(const MapAxis& axis, std::int64_t row,
                            std::string_view decimal_separator);

}  // namespace modal
