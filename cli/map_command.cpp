#include "map_command.h"

#include <iostream>
#include <optional>
#include <unistd.h>  // STDERR_FILENO
#include <variant>
#include <vector>

#include "cli/exit_status.h"
#include "cli/map_outputs.h"
#include "cli/output_file.h"
#include "cli/picture_loader.h"
#include "cli/stream_path.h"
#include "cli/usage.h"
#include "engine/map/map_rows.h"

namespace modal::cli {
namespace {

/// The outputs' rows, with the progress line told of each row.
class ProgressRows final : public MapRowSink {
public:
    ProgressRows(MapOutputs& outputs, ProgressLine& line, const MapAxis& axis)
        : outputs_(outputs), line_(line), axis_(axis) {}

    SweepView& RowStarted(const MapRowStart& row) override {
        line_.SetPrefix(axis_.key + "=" + row.text + " (" + std::to_string(row.index + 1) + "/" +
                        std::to_string(axis_.rows) + ") ");
        view_.emplace(outputs_.RowStarted(row), line_, range_);
        return *view_;
    }

    void RowEnded(const MapRowStart& row, const MapRowEnd& end) override {
        // Every row sweeps the same range; the first one read it.
        if (end.report.settings) {
            range_.alfa1 = end.report.settings->alfa1;
            range_.alfa2 = end.report.settings->alfa2;
        }
        outputs_.RowEnded(row, end);
    }

private:
    MapOutputs& outputs_;
    ProgressLine& line_;
    const MapAxis& axis_;
    std::optional<ProgressView> view_;
    /// The alfa range the progress line measures each row against, once a row has read it.
    ModelSettings range_;
};

}  // namespace

int RunMapCommand(const Options& options, const std::filesystem::path& settings,
                  const std::string& separator,
                  const std::function<void(const SettingsWarning&)>& warn, StdoutLog& log,
                  ProgressLine& progress) {
    std::variant<MapAxis, std::string> parsed = ParseMapAxis(options.over.value_or(""), separator);
    if (const auto* refusal = std::get_if<std::string>(&parsed)) {
        std::cerr << kProgram << ": " << *refusal << '\n' << kUsage;
        return kExitUsage;
    }
    MapRun map;
    map.axis = std::get<MapAxis>(std::move(parsed));
    map.settings_path = settings;
    map.decimal_separator = separator;
    map.overrides = options.sets;
    map.schedule.jobs = options.jobs.value_or(0);
    map.warn = warn;
    map.margins_at_optimum = true;

    CommandOutputs outputs(options.csv, options.png, options.json);
    // The points' radii and margins for the tables, as the sweep's report has them; the
    // stability boundary alone for the line and the picture.
    map.analysis =
        outputs.json || outputs.csv ? SweepAnalysis::kWithMargins : SweepAnalysis::kRegion;
    std::optional<MapPicture> picture;
    if (outputs.png) {
        picture.emplace();
        if (!picture->error().empty()) {
            outputs.png->Fail(picture->error());
        }
    }
    // An output that cannot be written is told before the map, not after it.
    if (const std::vector<std::string> errors = outputs.Errors(); !errors.empty()) {
        return ReportFailures({}, errors);
    }
    if (options.csv && StreamDescriptor(*options.csv) == STDERR_FILENO) {
        progress.Silence();
    }
    MapOutputs drawn(map.axis, log, outputs.csv ? &*outputs.csv : nullptr,
                     outputs.json ? &*outputs.json : nullptr, picture ? &*picture : nullptr,
                     map.analysis);
    ProgressRows rows(drawn, progress, map.axis);
    const MapSummary summary = RunMap(map, rows);
    progress.Erase();
    drawn.Finish();

    std::vector<std::string> output_errors;
    if (outputs.csv) {
        output_errors.push_back(outputs.csv->Commit());
    }
    if (outputs.png) {
        outputs.png->Produce([&](const std::filesystem::path& file) {
            return WriteMapPngThroughModule(*picture, map.axis.key, file);
        });
        output_errors.push_back(outputs.png->Commit());
    }
    if (outputs.json) {
        output_errors.push_back(outputs.json->Commit());
    }
    // A map with some good rows has done its work; one without any has not.
    const bool all_failed = summary.rows > 0 && summary.failed == summary.rows;
    return ReportFailures(all_failed ? "Every row of the map failed" : "", output_errors);
}

}  // namespace modal::cli
