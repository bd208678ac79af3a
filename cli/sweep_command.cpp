#include "sweep_command.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/atomic_file.h"
#include "cli/csv_output.h"
#include "cli/exit_status.h"
#include "cli/json_report.h"
#include "cli/picture_loader.h"
#include "engine/analysis/unstable_region.h"
#include "engine/core/float_faults.h"
#include "engine/settings/error_text.h"
#include "engine/sweep/chart_series.h"
#include "engine/sweep/recorded_chart.h"
#include "engine/sweep/sweep_view.h"

namespace modal::cli {
namespace {

/// The picture shades the region where the drawn sweep's loop turns unstable, as the window
/// does; found only now, so that a sweep without a picture costs nothing more.
std::string WritePng(const RecordedChart& chart, const ModelSettings& settings,
                     const std::filesystem::path& file) {
    std::vector<float> alfas;
    for (const ChartPoint& point : chart.points[kErrorSeries]) {
        alfas.push_back(static_cast<float>(point.x));
    }
    std::optional<double> shaded_from;
    if (const std::optional<UnstableRegion> region = FindUnstableRegion(settings, alfas)) {
        shaded_from = region->Start();
    }
    return WriteAtomically(file, [&](const std::filesystem::path& temporary) {
        return WriteChartPngThroughModule(chart, temporary, shaded_from);
    });
}

}  // namespace

int RunSweepCommand(Engine& engine, const Options& options, const StdoutLog& log,
                    ProgressLine& progress) {
    RecordedChart chart;
    ProgressView view(chart, progress, engine.settings);
    std::optional<SweepReport> report;
    std::string fault;
    bool refused = false;
    try {
        report = engine.RunSweep(view);
        if (report->ending == SweepReport::Ending::kRefused) {
            refused = true;
            fault = report->refusal;
        }
    } catch (const FloatingPointError& error) {
        fault = ErrorBoxText(error.what());
    }
    progress.Erase();
    // What was drawn before a fault stays, as it stays on the window's chart; refused settings
    // draw nothing, and the window's chart keeps what it showed, so the files do too. Every
    // output is attempted, and each failure is told.
    std::vector<std::string> output_errors;
    if (!refused && options.csv) {
        output_errors.push_back(WriteBytesAtomically(*options.csv, SweepCsvText(chart)));
    }
    if (!refused && options.png) {
        output_errors.push_back(WritePng(chart, engine.settings, *options.png));
    }
    // The report says how the sweep ended, a refusal included.
    if (options.json) {
        output_errors.push_back(
            WriteSweepJson(*options.json, engine, log.lines, chart, report, refused ? "" : fault));
    }
    return ReportFailures(fault, output_errors);
}

}  // namespace modal::cli
