#include "sweep_command.h"

#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>  // STDERR_FILENO
#include <vector>

#include "cli/exit_status.h"
#include "cli/json_report.h"
#include "cli/output_file.h"
#include "cli/picture_loader.h"
#include "cli/picture_points.h"
#include "cli/stream_path.h"
#include "cli/sweep_outputs.h"
#include "engine/analysis/unstable_region.h"
#include "engine/core/float_faults.h"
#include "engine/settings/error_text.h"
#include "engine/sweep/chart_series.h"
#include "engine/sweep/sweep_view.h"

namespace modal::cli {
namespace {

/// The picture shades the region where the drawn sweep's loop turns unstable, as the window
/// does; found only now, so that a sweep without a picture costs nothing more.
std::string WritePng(PicturePoints& points, const ModelSettings& settings,
                     const std::filesystem::path& file) {
    std::optional<double> shaded_from;
    if (const std::optional<UnstableRegion> region = UnstableRegionOf(points, settings)) {
        shaded_from = region->Start();
    }
    return WriteChartPngThroughModule(points, file, shaded_from);
}

}  // namespace

int RunSweepCommand(Engine& engine, const Options& options, const StdoutLog& log,
                    ProgressLine& progress) {
    CommandOutputs outputs(options.csv, options.png, options.json);
    std::optional<SweepJsonPoints> json_points;
    if (outputs.json) {
        json_points.emplace(&engine.settings);
        if (!json_points->error().empty()) {
            outputs.json->Fail(json_points->error());
        }
    }
    std::optional<PicturePoints> chart;
    if (outputs.png) {
        chart.emplace();
        if (!chart->error().empty()) {
            outputs.png->Fail(chart->error());
        }
    }
    // An output that cannot be written is told before the sweep, not after it.
    if (const std::vector<std::string> errors = outputs.Errors(); !errors.empty()) {
        return ReportFailures({}, errors);
    }
    if (options.csv && StreamDescriptor(*options.csv) == STDERR_FILENO) {
        progress.Silence();
    }
    SweepOutputs drawn(outputs.csv ? &*outputs.csv : nullptr, json_points ? &*json_points : nullptr,
                       chart ? &*chart : nullptr);
    ProgressView view(drawn, progress, engine.settings);
    std::optional<SweepReport> report;
    std::string fault;    // the error box's text
    std::string failure;  // what fails the command, told on standard error
    bool refused = false;
    try {
        report = engine.RunSweep(view);
        if (report->ending == SweepReport::Ending::kRefused) {
            refused = true;
            failure = report->refusal;
        } else {
            // Settings under which alfa stops growing could never reach alfa2: refused too,
            // though only once the sweep meets them, so what it drew and reported stays.
            failure = report->alfa_step_lost;
        }
    } catch (const FloatingPointError& error) {
        fault = ErrorBoxText(error.what());
        failure = fault;
    }
    progress.Erase();
    // What was drawn before a fault stays, as it stays on the window's chart; refused settings
    // draw nothing, and the window's chart keeps what it showed, so the files do too. Every
    // output is attempted, and each failure is told.
    std::vector<std::string> output_errors;
    if (outputs.csv) {
        if (refused) {
            outputs.csv->Abandon();
        } else {
            drawn.FinishCsv();
            output_errors.push_back(outputs.csv->Commit());
        }
    }
    if (outputs.png) {
        if (refused) {
            outputs.png->Abandon();
        } else {
            outputs.png->Produce([&](const std::filesystem::path& file) {
                return WritePng(*chart, engine.settings, file);
            });
            output_errors.push_back(outputs.png->Commit());
        }
    }
    // The report says how the sweep ended, a refusal included.
    if (outputs.json) {
        WriteSweepJson(*outputs.json, engine, log.lines, *json_points, report, fault);
        output_errors.push_back(outputs.json->Commit());
    }
    return ReportFailures(failure, output_errors);
}

}  // namespace modal::cli
