// modal-synth-cli: the window's two commands without a window. The log goes to standard output
// line by line; what the window would show in a box goes to standard error.
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>  // STDERR_FILENO
#include <vector>

#include "cli/json_report.h"
#include "cli/progress.h"
#include "cli/run_command.h"
#include "cli/stdout_log.h"
#include "cli/usage.h"
#include "engine/c_locale.h"
#include "engine/engine.h"
#include "engine/error_text.h"
#include "engine/float_faults.h"
#include "engine/recorded_chart.h"
#include "engine/texts.h"
#ifdef MODAL_WITH_CHART
#    include "ui/chart_png.h"
#endif

namespace {

using modal::cli::kExitFailure;
using modal::cli::kExitUsage;
using modal::cli::kUsage;
using modal::cli::StdoutLog;

struct Options {
    std::string command;
    std::optional<std::filesystem::path> settings;
    std::optional<std::filesystem::path> csv;
    std::optional<std::filesystem::path> png;
    std::optional<std::filesystem::path> json;
    std::optional<unsigned> jobs;
    std::vector<std::string> positional;
};

/// More worker threads than this is a typing error, not a machine.
constexpr unsigned kMaxJobs = 1024;

/// A number of worker threads: digits only, 1 to kMaxJobs.
std::optional<unsigned> ParseJobs(std::string_view text) {
    unsigned jobs = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    if (error != std::errc() || end != text.data() + text.size() || jobs < 1 || jobs > kMaxJobs) {
        return std::nullopt;
    }
    return jobs;
}

/// Parses the arguments; nothing when they make no sense.
std::optional<Options> ParseArguments(int argc, char** argv) {
    if (argc < 2) {
        return std::nullopt;
    }
    Options options;
    options.command = argv[1];
    bool options_ended = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view argument = argv[i];
        std::optional<std::filesystem::path>* target = nullptr;
        if (!options_ended && argument == "--") {
            options_ended = true;
            continue;
        }
        if (!options_ended && argument == "--jobs") {
            if (options.jobs || i + 1 == argc) {
                return std::nullopt;
            }
            options.jobs = ParseJobs(argv[++i]);
            if (!options.jobs) {
                return std::nullopt;
            }
            continue;
        }
        if (!options_ended && argument == "--settings") {
            target = &options.settings;
        } else if (!options_ended && argument == "--csv") {
            target = &options.csv;
        } else if (!options_ended && argument == "--png") {
            target = &options.png;
        } else if (!options_ended && argument == "--json") {
            target = &options.json;
        } else if (!options_ended && argument.starts_with("--")) {
            return std::nullopt;
        } else {
            // A typed degree of stability may well start with a minus sign.
            options.positional.emplace_back(argument);
            continue;
        }
        if (target->has_value() || i + 1 == argc) {
            return std::nullopt;
        }
        *target = std::filesystem::path(argv[++i]);
    }
    if (options.command == "sweep") {
        return options.positional.empty() ? std::optional(options) : std::nullopt;
    }
    if (options.command == "params") {
        const bool fits =
            options.positional.size() == 1 && !options.csv && !options.png && !options.jobs;
        return fits ? std::optional(options) : std::nullopt;
    }
    if (options.command == "run") {
#ifdef MODAL_WITH_RESPONSE_PNG
        const bool png_allowed = true;
#else
        const bool png_allowed = !options.png;
#endif
        const bool fits = options.positional.size() == 1 && png_allowed;
        return fits ? std::optional(options) : std::nullopt;
    }
    return std::nullopt;
}

std::filesystem::path DefaultSettingsPath(const char* argv0) {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        executable = std::filesystem::absolute(argv0, error);
    }
    // The window's file, whatever this program is called.
    return executable.parent_path() / "modal-synth.txt";
}

/// The user's decimal separator, from the process locale.
std::string LocaleDecimalSeparator() {
    const char* separator = std::localeconv()->decimal_point;
    return separator != nullptr ? separator : ".";
}

/// One row per drawn degree of stability: its error index, its peak and the limit.
std::string WriteCsv(const modal::RecordedChart& chart, const std::filesystem::path& file) {
    const auto failure = [&] {
        return "Cannot write " + file.string() + ": " + std::strerror(errno);
    };
    std::FILE* out = std::fopen(file.c_str(), "w");
    if (out == nullptr) {
        return failure();
    }
    const auto& e = chart.points[modal::kErrorSeries];
    const auto& umax = chart.points[modal::kPeakSeries];
    const auto& u0 = chart.points[modal::kLimitSeries];
    // The process runs in the user's locale, whose decimal separator may be the comma that
    // separates the columns.
    const modal::CLocaleScope c_locale;
    std::fputs("alfa,e,umax,u0\n", out);
    for (std::size_t i = 0; i < e.size() && i < umax.size() && i < u0.size(); ++i) {
        std::fprintf(out, "%.9g,%.9g,%.9g,%.9g\n", e[i].x, e[i].y, umax[i].y, u0[i].y);
    }
    const bool failed = std::ferror(out) != 0;
    if (std::fclose(out) != 0 || failed) {
        return failure();
    }
    return {};
}

int ReportFailure(std::string_view text) {
    std::cerr << text << '\n';
    return kExitFailure;
}

int RunSweep(modal::Engine& engine, const Options& options, const StdoutLog& log,
             modal::cli::ProgressLine& progress) {
    modal::RecordedChart chart;
    modal::cli::ProgressView view(chart, progress, engine.settings);
    std::optional<modal::SweepReport> report;
    std::string fault;
    try {
        report = engine.RunSweep(view);
    } catch (const modal::FloatingPointError& error) {
        fault = modal::ErrorBoxText(error.what());
    }
    progress.Erase();
    // What was drawn before a fault stays, as it stays on the window's chart.
    std::string output_error;
    if (options.csv) {
        output_error = WriteCsv(chart, *options.csv);
    }
    if (options.png && output_error.empty()) {
#ifdef MODAL_WITH_CHART
        output_error = modal::ui::WriteChartPng(chart, *options.png);
#else
        output_error = "This build of modal-synth-cli has no chart output (--png)";
#endif
    }
    if (options.json && output_error.empty()) {
        output_error =
            modal::cli::WriteSweepJson(*options.json, engine, log.lines, chart, report, fault);
    }
    if (!fault.empty()) {
        return ReportFailure(fault);
    }
    if (!output_error.empty()) {
        return ReportFailure(output_error);
    }
    // The refusal is in the log already.
    return report && report->ending == modal::SweepReport::Ending::kRefused ? kExitFailure : 0;
}

int RunParams(modal::Engine& engine, const Options& options, const StdoutLog& log) {
    modal::cli::Ending ending = modal::cli::Ending::kCompleted;
    std::string failure;
    try {
        if (engine.CalculateForTypedAlfa(options.positional.front()) ==
            modal::TypedAlfaOutcome::kNotANumber) {
            ending = modal::cli::Ending::kNotANumber;
            failure = modal::texts::kAlfaRequired;
        }
    } catch (const modal::FloatingPointError& error) {
        ending = modal::cli::Ending::kFault;
        failure = modal::ErrorBoxText(error.what());
    }
    std::string output_error;
    if (options.json) {
        output_error =
            modal::cli::WriteParamsJson(*options.json, engine, log.lines, ending, failure);
    }
    if (!failure.empty()) {
        return ReportFailure(failure);
    }
    return output_error.empty() ? 0 : ReportFailure(output_error);
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << kUsage << modal::cli::kHelpBody;
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << modal::cli::kVersion;
        return 0;
    }
    const std::optional<Options> options = ParseArguments(argc, argv);
    if (!options) {
        std::cerr << kUsage;
        return kExitUsage;
    }
    modal::cli::ProgressLine progress(STDERR_FILENO);
    StdoutLog log(progress);
    modal::Engine engine(log, options->settings.value_or(DefaultSettingsPath(argv[0])),
                         LocaleDecimalSeparator());
    engine.SetJobs(options->jobs.value_or(0));
    if (options->command == "run") {
        return modal::cli::RunStepResponse(engine, log,
                                           {options->positional.front(), LocaleDecimalSeparator(),
                                            options->csv, options->png, options->json});
    }
    return options->command == "sweep" ? RunSweep(engine, *options, log, progress)
                                       : RunParams(engine, *options, log);
}
