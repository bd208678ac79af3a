#include "engine/map/map_rows.h"

#include <utility>

#include "engine/core/float_faults.h"
#include "engine/engine.h"
#include "engine/settings/error_text.h"
#include "engine/settings/texts.h"

namespace modal {
namespace {

/// Thrown through the sweep to abandon it once the map is told to stop.
struct MapStopped {};

/// Passes a row's drawing on, and abandons the row at its next point once the map must stop.
class StoppableView final : public SweepView {
public:
    StoppableView(SweepView& view, const std::atomic<bool>* stop) : view_(view), stop_(stop) {}

    void ClearSeries(int series) override { view_.ClearSeries(series); }

    void TakePoint(const SweepPoint& point) override {
        ThrowIfStopped();
        view_.TakePoint(point);
    }

    void AddPoint(int series, double x, double y, VclColor color) override {
        view_.AddPoint(series, x, y, color);
    }

    void ProcessPendingEvents() override { view_.ProcessPendingEvents(); }

    void WaitForResult(PendingResult& result) override {
        view_.WaitForResult(result);
        ThrowIfStopped();
    }

private:
    void ThrowIfStopped() const {
        if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
            throw MapStopped{};
        }
    }

    SweepView& view_;
    const std::atomic<bool>* stop_;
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

}  // namespace

SettingOverride RowOverride(const MapAxis& axis, std::int64_t row,
                            std::string_view decimal_separator) {
    std::string text = axis.Text(row);
    if (const std::size_t point = text.find('.'); point != std::string::npos) {
        text.replace(point, 1, decimal_separator);
    }
    return {axis.key, std::move(text)};
}

MapSummary RunMap(const MapRun& map, MapRowSink& sink, const std::atomic<bool>* stop) {
    MapSummary summary;
    for (std::int64_t index = 0; index < map.axis.rows; ++index) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            summary.stopped = true;
            break;
        }
        const MapRowStart row{index, map.axis.Value(index), map.axis.Text(index)};
        LineCollector log;
        Engine engine(log, map.settings_path, map.decimal_separator);
        if (index == 0 && map.warn) {
            engine.SetSettingsWarningHandler(map.warn);
        }
        engine.SetSchedule(map.schedule);
        std::vector<SettingOverride> overrides = map.overrides;
        overrides.push_back(RowOverride(map.axis, index, map.decimal_separator));
        engine.SetOverrides(std::move(overrides));
        StoppableView view(sink.RowStarted(row), stop);
        try {
            engine.RunSweep(view, map.analysis);
        } catch (const FloatingPointError&) {
            // The row's report says so; the map goes on.
        } catch (const MapStopped&) {
            summary.stopped = true;
            break;
        }
        const SweepReport& report = engine.LastSweep();
        MapRowEnd end{report, log.lines, std::nullopt, RowFailure(report)};
        if (map.margins_at_optimum && report.ChoseOptimum() && report.settings) {
            end.margins = MarginsOf(*report.settings, report.parameters);
        }
        ++summary.rows;
        summary.failed += report.ChoseOptimum() ? 0 : 1;
        sink.RowEnded(row, end);
    }
    return summary;
}

}  // namespace modal
