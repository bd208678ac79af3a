// modal-synth-cli: the window's two commands without a window, and the step response of one
// degree of stability. The log goes to standard output line by line; what the window would show
// in a box goes to standard error.
#include <array>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>  // STDERR_FILENO
#include <utility>
#include <vector>

#include "cli/arguments.h"
#include "cli/atomic_file.h"
#include "cli/json_report.h"
#include "cli/picture_loader.h"
#include "cli/progress.h"
#include "cli/run_command.h"
#include "cli/stdout_log.h"
#include "cli/usage.h"
#include "engine/core/float_faults.h"
#include "engine/engine.h"
#include "engine/settings/c_locale.h"
#include "engine/settings/error_text.h"
#include "engine/settings/texts.h"
#include "engine/sweep/recorded_chart.h"

namespace {

using modal::cli::kExitFailure;
using modal::cli::kExitUsage;
using modal::cli::kUsage;
using modal::cli::StdoutLog;

constexpr const char* kProgram = "modal-synth-cli";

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

/// Text from a file, made safe to show on a terminal: control characters are escaped and a
/// long text is cut.
std::string Printable(std::string_view text) {
    constexpr std::size_t kLongest = 80;
    std::string shown;
    for (const char c : text.substr(0, kLongest)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            std::array<char, 5> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\x%02X", byte);
            shown += escaped.data();
        } else {
            shown += c;
        }
    }
    if (text.size() > kLongest) {
        shown += "...";
    }
    return shown;
}

void Warn(std::string_view text) {
    std::cerr << kProgram << ": warning: " << text << '\n';
}

/// What the settings file let pass silently, said on standard error; the log stays as the
/// window's.
class SettingsWarnings {
public:
    SettingsWarnings(const std::filesystem::path& file, bool explicit_file,
                     std::string decimal_separator)
        : file_(file),
          explicit_file_(explicit_file),
          decimal_separator_(std::move(decimal_separator)) {}

    void operator()(const modal::SettingsWarning& warning) const {
        switch (warning.kind) {
            case modal::SettingsWarning::Kind::kFileNotRead:
                // Without --settings a missing file beside the program is the usual case.
                if (explicit_file_) {
                    Warn("cannot read the settings file " + file_.string() + " (" + warning.reason +
                         "): every value takes its default");
                }
                break;
            case modal::SettingsWarning::Kind::kNotANumber:
                Warn("[" + warning.section + "] " + warning.key + "=" + Printable(warning.text) +
                     (warning.integer ? " is not an integer"
                                      : " is not a number with the decimal separator '" +
                                            decimal_separator_ + "'") +
                     "; the default " + warning.default_text + " is used");
                break;
        }
    }

private:
    std::filesystem::path file_;
    bool explicit_file_;
    std::string decimal_separator_;
};

/// One row per drawn degree of stability: its error index, its peak and the limit.
std::string CsvText(const modal::RecordedChart& chart) {
    const auto& e = chart.points[modal::kErrorSeries];
    const auto& umax = chart.points[modal::kPeakSeries];
    const auto& u0 = chart.points[modal::kLimitSeries];
    // The process runs in the user's locale, whose decimal separator may be the comma that
    // separates the columns.
    const modal::CLocaleScope c_locale;
    std::string text = "alfa,e,umax,u0\n";
    for (std::size_t i = 0; i < e.size() && i < umax.size() && i < u0.size(); ++i) {
        std::array<char, 128> row{};
        std::snprintf(row.data(), row.size(), "%.9g,%.9g,%.9g,%.9g\n", e[i].x, e[i].y, umax[i].y,
                      u0[i].y);
        text += row.data();
    }
    return text;
}

std::string WritePng(const modal::RecordedChart& chart, const std::filesystem::path& file) {
    return modal::cli::WriteAtomically(file, [&](const std::filesystem::path& temporary) {
        return modal::WriteChartPngThroughModule(chart, temporary);
    });
}

int ReportFailure(std::string_view text) {
    std::cerr << text << '\n';
    return kExitFailure;
}

/// Refuses outputs that would overwrite the settings file or each other, before anything runs.
std::string CheckOutputs(const modal::cli::Options& options,
                         const std::filesystem::path& settings) {
    const std::pair<const char*, const std::optional<std::filesystem::path>&> outputs[] = {
        {"--csv", options.csv}, {"--png", options.png}, {"--json", options.json}};
    for (const auto& [name, output] : outputs) {
        if (output && modal::cli::NameSameFile(*output, settings)) {
            return std::string(name) + " " + output->string() +
                   " names the settings file; it is not overwritten";
        }
    }
    // Two outputs into /dev/null are harmless; into one file, one of them would be lost.
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
        for (std::size_t j = i + 1; j < std::size(outputs); ++j) {
            const auto& [first_name, first] = outputs[i];
            const auto& [second_name, second] = outputs[j];
            std::error_code ignored;
            if (first && second && modal::cli::NameSameFile(*first, *second) &&
                !std::filesystem::is_character_file(*second, ignored)) {
                return std::string(first_name) + " and " + second_name + " name the same file " +
                       second->string();
            }
        }
    }
    return {};
}

int RunSweep(modal::Engine& engine, const modal::cli::Options& options, const StdoutLog& log,
             modal::cli::ProgressLine& progress) {
    modal::RecordedChart chart;
    modal::cli::ProgressView view(chart, progress, engine.settings);
    std::optional<modal::SweepReport> report;
    std::string fault;
    bool refused = false;
    try {
        report = engine.RunSweep(view);
        if (report->ending == modal::SweepReport::Ending::kRefused) {
            refused = true;
            fault = report->refusal;
        }
    } catch (const modal::FloatingPointError& error) {
        fault = modal::ErrorBoxText(error.what());
    }
    progress.Erase();
    // What was drawn before a fault stays, as it stays on the window's chart; refused settings
    // draw nothing, and the window's chart keeps what it showed, so the files do too. Every
    // output is attempted, and each failure is told.
    std::vector<std::string> output_errors;
    if (!refused && options.csv) {
        output_errors.push_back(modal::cli::WriteBytesAtomically(*options.csv, CsvText(chart)));
    }
    if (!refused && options.png) {
        output_errors.push_back(WritePng(chart, *options.png));
    }
    // The report says how the sweep ended, a refusal included.
    if (options.json) {
        output_errors.push_back(modal::cli::WriteSweepJson(*options.json, engine, log.lines, chart,
                                                           report, refused ? "" : fault));
    }
    int status = 0;
    if (!fault.empty()) {
        status = ReportFailure(fault);
    }
    for (const std::string& error : output_errors) {
        if (!error.empty()) {
            status = ReportFailure(error);
        }
    }
    return status;
}

int RunParams(modal::Engine& engine, const modal::cli::Options& options, const StdoutLog& log) {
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
    int status = 0;
    if (!failure.empty()) {
        status = ReportFailure(failure);
    }
    if (!output_error.empty()) {
        status = ReportFailure(output_error);
    }
    return status;
}

int Run(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // Beyond a file-size limit a write fails and is reported, rather than killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << kUsage << modal::cli::kHelpBody;
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << modal::cli::kVersion;
        return 0;
    }
    const modal::cli::ParsedArguments parsed =
        modal::cli::ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::cerr << kProgram << ": " << parsed.error << '\n' << kUsage;
        return kExitUsage;
    }
    const modal::cli::Options& options = parsed.options;
    const std::filesystem::path settings = options.settings.value_or(DefaultSettingsPath(argv[0]));
    if (const std::string refusal = CheckOutputs(options, settings); !refusal.empty()) {
        std::cerr << kProgram << ": " << refusal << '\n';
        return kExitUsage;
    }
    modal::cli::ProgressLine progress(STDERR_FILENO);
    StdoutLog log(progress);
    const std::string separator = LocaleDecimalSeparator();
    modal::Engine engine(log, settings, separator);
    engine.SetSettingsWarningHandler(
        SettingsWarnings(settings, options.settings.has_value(), separator));
    engine.SetJobs(options.jobs.value_or(0));
    if (options.command == "run") {
        return modal::cli::RunStepResponse(
            engine, log,
            {options.positional.front(), separator, options.csv, options.png, options.json});
    }
    return options.command == "sweep" ? RunSweep(engine, options, log, progress)
                                      : RunParams(engine, options, log);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        // Out of memory, say: a message and a failure, not an abort.
        std::cerr << kProgram << ": " << error.what() << '\n';
        return kExitFailure;
    }
}
