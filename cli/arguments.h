#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/settings/load_settings.h"

namespace modal::cli {

/// The command line, as modal-synth-cli understands it.
struct Options {
    std::string command;  ///< "sweep", "map", "params" or "run"
    std::optional<std::filesystem::path> settings;
    std::optional<std::filesystem::path> csv;
    std::optional<std::filesystem::path> png;
    std::optional<std::filesystem::path> json;
    std::optional<std::filesystem::path> bode;  ///< run's open-loop Bode plot
    std::optional<unsigned> jobs;               ///< worker threads of a sweep
    std::optional<std::string> over;            ///< map: KEY=FROM:TO:STEP, as given
    bool margins = false;  ///< sweep, map: given; the margins are always there, as it asked
    std::vector<SettingOverride> sets;    ///< --set KEY=VALUE, in the order given
    std::vector<std::string> positional;  ///< the typed degree of stability of params and run
};

/// The options, or what is wrong with the command line.
struct ParsedArguments {
    Options options;
    std::string error;  ///< one line naming the mistake; empty when the options make sense
};

/// The most worker threads a sweep may be given.
inline constexpr unsigned kMaxJobs = 1024;

/// Reads the arguments after the program's name. Options take their value as the next
/// argument; "--" ends the options.
ParsedArguments ParseArguments(const std::vector<std::string>& arguments);

}  // namespace modal::cli
