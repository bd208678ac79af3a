// modal-synth-cli: the window's two commands without a window. The log goes to standard output
// line by line; what the window would show in a box goes to standard error.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/c_locale.h"
#include "engine/engine.h"
#include "engine/error_text.h"
#include "engine/float_faults.h"
#include "engine/recorded_chart.h"
#include "engine/texts.h"
#include "picture_loader.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: modal-synth-cli sweep  [--settings FILE] [--csv FILE] [--png FILE]\n"
    "       modal-synth-cli params [--settings FILE] TEXT\n";

class StdoutLog : public modal::MessageLog {
public:
    void AppendLine(std::string_view line) override {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);  // a long sweep shows its progress as it goes
    }
};

struct Options {
    std::string command;
    std::optional<std::filesystem::path> settings;
    std::optional<std::filesystem::path> csv;
    std::optional<std::filesystem::path> png;
    std::vector<std::string> positional;
};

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
        if (!options_ended && argument == "--settings") {
            target = &options.settings;
        } else if (!options_ended && argument == "--csv") {
            target = &options.csv;
        } else if (!options_ended && argument == "--png") {
            target = &options.png;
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
        const bool fits = options.positional.size() == 1 && !options.csv && !options.png;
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

int RunSweep(modal::Engine& engine, const Options& options) {
    modal::RecordedChart chart;
    std::string fault;
    try {
        engine.RunSweep(chart);
    } catch (const modal::FloatingPointError& error) {
        fault = modal::ErrorBoxText(error.what());
    }
    // What was drawn before a fault stays, as it stays on the window's chart.
    std::string output_error;
    if (options.csv) {
        output_error = WriteCsv(chart, *options.csv);
    }
    if (options.png && output_error.empty()) {
        output_error = modal::WriteChartPngThroughModule(chart, *options.png);
    }
    if (!fault.empty()) {
        return ReportFailure(fault);
    }
    return output_error.empty() ? 0 : ReportFailure(output_error);
}

int RunParams(modal::Engine& engine, const Options& options) {
    try {
        if (engine.CalculateForTypedAlfa(options.positional.front()) ==
            modal::TypedAlfaOutcome::kNotANumber) {
            return ReportFailure(modal::texts::kAlfaRequired);
        }
    } catch (const modal::FloatingPointError& error) {
        return ReportFailure(modal::ErrorBoxText(error.what()));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << kUsage;
        return 0;
    }
    const std::optional<Options> options = ParseArguments(argc, argv);
    if (!options) {
        std::cerr << kUsage;
        return kExitUsage;
    }
    StdoutLog log;
    modal::Engine engine(log, options->settings.value_or(DefaultSettingsPath(argv[0])),
                         LocaleDecimalSeparator());
    return options->command == "sweep" ? RunSweep(engine, *options) : RunParams(engine, *options);
}
