// modal-synth-cli: the window's two commands without a window, and the step response of one
// degree of stability. The log goes to standard output line by line; what the window would show
// in a box goes to standard error.
#include <clocale>
#include <csignal>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <system_error>
#include <unistd.h>  // STDERR_FILENO
#include <vector>

#include "cli/arguments.h"
#include "cli/executable_path.h"
#include "cli/map_command.h"
#include "cli/output_checks.h"
#include "cli/params_command.h"
#include "cli/progress.h"
#include "cli/run_command.h"
#include "cli/settings_warnings.h"
#include "cli/stdout_log.h"
#include "cli/sweep_command.h"
#include "cli/usage.h"
#include "engine/engine.h"

namespace {

using modal::cli::kExitFailure;
using modal::cli::kExitUsage;
using modal::cli::kProgram;
using modal::cli::kUsage;

/// The window's settings file, whatever this program is called.
std::filesystem::path DefaultSettingsPath(const char* argv0) {
    std::error_code ignored;
    return modal::cli::BesideExecutable("modal-synth.txt",
                                        std::filesystem::absolute(argv0, ignored).parent_path());
}

/// The user's decimal separator, from the process locale.
std::string LocaleDecimalSeparator() {
    const char* separator = std::localeconv()->decimal_point;
    return separator != nullptr ? separator : ".";
}

int Run(int argc, char** argv) {
    modal::cli::ReserveStandardStreams();
    std::setlocale(LC_ALL, "");
    // Beyond a file-size limit a write fails and is reported, rather than killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << kUsage << modal::cli::kHelpBody;
        return 0;  // standard output is checked on the way out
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
    if (const std::string refusal = modal::cli::CheckOutputs(options, settings); !refusal.empty()) {
        std::cerr << kProgram << ": " << refusal << '\n';
        return kExitUsage;
    }
    modal::cli::ProgressLine progress(STDERR_FILENO);
    modal::cli::StdoutLog log(progress);
    const std::string separator = LocaleDecimalSeparator();
    if (options.command == "map") {
        return modal::cli::RunMapCommand(
            options, settings, separator,
            modal::cli::SettingsWarnings(settings, options.settings.has_value(), separator), log,
            progress);
    }
    modal::Engine engine(log, settings, separator);
    engine.SetSettingsWarningHandler(
        modal::cli::SettingsWarnings(settings, options.settings.has_value(), separator));
    engine.SetJobs(options.jobs.value_or(0));
    engine.SetOverrides(options.sets);
    if (options.command == "run") {
        return modal::cli::RunStepResponse(
            engine, log,
            {options.positional.front(), options.csv, options.png, options.json, options.bode});
    }
    return options.command == "sweep" ? modal::cli::RunSweepCommand(engine, options, log, progress)
                                      : modal::cli::RunParamsCommand(engine, options, log);
}

}  // namespace

int main(int argc, char** argv) {
    int status = kExitFailure;
    // A message and a failure, not an abort; what was staged is removed on the way out.
    try {
        status = Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << kProgram << ": out of memory\n";
    } catch (const std::exception& error) {
        std::cerr << kProgram << ": " << error.what() << '\n';
    }
    // Everything the command printed must have got there, the last buffered line included.
    if (const std::string failure = modal::cli::FinishStandardOutput(); !failure.empty()) {
        std::cerr << failure << '\n';
        status = status == 0 ? kExitFailure : status;
    }
    return status;
}
