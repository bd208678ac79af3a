#include "sweep_command.h"

#include <filesystem>
#include <iostream>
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
#include "engine/core/float_faults.h"
#include "engine/settings/error_text.h"
#include "engine/sweep/ending_text.h"
#include "engine/sweep/sweep_report.h"

namespace modal::cli {
namespace {

/// What the outputs need of the analysis: the report's radii, margins and stability, or else
/// the picture's shaded region. A sweep that writes neither solves no eigenproblem.
SweepAnalysis AnalysisFor(const CommandOutputs& outputs) {
    if (outputs.json) {
        return SweepAnalysis::kWithMargins;
    }
    return outputs.png ? SweepAnalysis::kRegion : SweepAnalysis::kNone;
}

/// Whether an output goes to standard error, where a line of ours would fall into it.
bool OutputOnStandardError(const Options& options) {
    for (const std::optional<std::filesystem::path>& output :
         {options.csv, options.png, options.json}) {
        if (output && StreamDescriptor(*output) == STDERR_FILENO) {
            return true;
        }
    }
    return false;
}

}  // namespace

int RunSweepCommand(Engine& engine, const Options& options, const StdoutLog& log,
                    ProgressLine& progress) {
    CommandOutputs outputs(options.csv, options.png, options.json);
    const SweepAnalysis analysis = AnalysisFor(outputs);
    std::optional<SweepJsonPoints> json_points;
    if (outputs.json) {
        json_points.emplace(analysis);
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
    std::string failure;  // what fails the command, told on standard error
    try {
        // Settings under which alfa stops growing could never reach alfa2: refused too, though
        // only once the sweep meets them, so what it drew and reported stays.
        failure = engine.RunSweep(view, analysis).line;
    } catch (const FloatingPointError& error) {
        failure = ErrorBoxText(error.what());
    }
    const SweepReport& report = engine.LastSweep();
    const bool refused = report.ending == Ending::kRefused;
    progress.Erase();
    // How the sweep ended and why there, as the window's information bar says it: standard
    // output keeps the window's log alone, so the sentence follows the report on standard error.
    if (const std::string ending = SweepEndingText(report);
        !ending.empty() && !OutputOnStandardError(options)) {
        std::cerr << ending << '\n';
    }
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
            // The picture shades the region where the sweep's loop turns unstable as the window
            // does, its axis reaching on to the failed run when the region starts past the
            // last point.
            const std::vector<AlfaSpan> failing =
                report.requirements ? report.requirements->failing : std::vector<AlfaSpan>{};
            outputs.png->Produce([&](const std::filesystem::path& file) {
                return WriteChartPngThroughModule(*chart, file, report.UnstableRegionStart(),
                                                  failing, report.UnstableRegionReach());
            });
            output_errors.push_back(outputs.png->Commit());
        }
    }
    // The report says how the sweep ended, a refusal included.
    if (outputs.json) {
        WriteSweepJson(*outputs.json, report, log.lines, *json_points);
        output_errors.push_back(outputs.json->Commit());
    }
    return ReportFailures(failure, output_errors);
}

}  // namespace modal::cli
