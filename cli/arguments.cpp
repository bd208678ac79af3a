#include "arguments.h"

#include <charconv>
#include <initializer_list>
#include <string_view>
#include <variant>

#include "cli/terminal_text.h"

namespace modal::cli {
namespace {

/// The commands an option belongs to.
enum class Commands {
    kAll,
    kSweep,  ///< the commands that sweep: sweep and map
    kRun,
    kSweepAndRun,  ///< the commands that draw points
    kMap,
};

/// An option that takes a path, and the commands it belongs to.
struct PathOption {
    std::string_view name;
    std::optional<std::filesystem::path> Options::*target;
    Commands commands;
};

constexpr std::string_view kJobs = "--jobs";
constexpr std::string_view kSet = "--set";
constexpr std::string_view kOver = "--over";
constexpr std::string_view kMargins = "--margins";  // a switch: takes no value

constexpr PathOption kPathOptions[] = {
    {"--settings", &Options::settings, Commands::kAll},
    {"--csv", &Options::csv, Commands::kSweepAndRun},
    {"--png", &Options::png, Commands::kSweepAndRun},
    {"--json", &Options::json, Commands::kAll},
    {"--bode", &Options::bode, Commands::kRun},
    {kJobs, nullptr, Commands::kSweep},  // a number, not a path
    {kSet, nullptr, Commands::kAll},     // only "--set=..." gets here, to be told the form
    {kOver, nullptr, Commands::kMap},    // a text, not a path
};

bool BelongsTo(Commands commands, std::string_view command) {
    switch (commands) {
        case Commands::kAll:
            return true;
        case Commands::kSweep:
            return command == "sweep" || command == "map";
        case Commands::kRun:
            return command == "run";
        case Commands::kSweepAndRun:
            return command == "sweep" || command == "map" || command == "run";
        case Commands::kMap:
            return command == "map";
    }
    return false;
}

/// The commands an option belongs to, as a message names them.
std::string_view CommandsName(Commands commands) {
    switch (commands) {
        case Commands::kAll:
            return "every command";
        case Commands::kSweep:
            return "sweep and map";
        case Commands::kRun:
            return "run";
        case Commands::kSweepAndRun:
            return "sweep, map and run";
        case Commands::kMap:
            return "map";
    }
    return {};
}

/// A number of worker threads: digits only, 1 to kMaxJobs.
std::optional<unsigned> ParseJobs(std::string_view text) {
    unsigned jobs = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    if (error != std::errc() || end != text.data() + text.size() || jobs < 1 || jobs > kMaxJobs) {
        return std::nullopt;
    }
    return jobs;
}

/// Joins pieces of a message (g++ 12 warns falsely about chains of string +).
std::string Join(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (const std::string_view piece : pieces) {
        text.append(piece);
    }
    return text;
}

ParsedArguments Wrong(std::string error) {
    return {{}, std::move(error)};
}

/// One --set: a key of the settings file, '=' and the value's text; or what is wrong with it.
std::variant<SettingOverride, std::string> ParseSet(std::string_view text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return Join({"--set takes KEY=VALUE, not '", Printable(text), "'"});
    }
    const std::string_view key = text.substr(0, equals);
    const std::optional<std::string_view> known = SettingsKeyNamed(key);
    if (!known) {
        return Join({"--set: unknown key '", Printable(key), "' (", SettingsKeyList(), ")"});
    }
    return SettingOverride{std::string(*known), std::string(text.substr(equals + 1))};
}

}  // namespace

ParsedArguments ParseArguments(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return Wrong("no command given");
    }
    Options options;
    options.command = arguments.front();
    if (options.command != "sweep" && options.command != "map" && options.command != "params" &&
        options.command != "run") {
        return Wrong(Join(
            {"unknown command '", Printable(options.command), "' (sweep, map, params or run)"}));
    }
    bool options_ended = false;
    std::string last_taken;  // which option took which value, for a degree of stability missed
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (options_ended || !argument.starts_with("--")) {
            // A typed degree of stability may well start with a minus sign.
            options.positional.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        const std::string_view name = argument.substr(0, argument.find('='));
        if (argument == kSet) {
            // May be repeated: the last value of a key wins.
            if (i + 1 == arguments.size()) {
                return Wrong("--set needs KEY=VALUE");
            }
            std::variant<SettingOverride, std::string> set = ParseSet(arguments[++i]);
            if (auto* error = std::get_if<std::string>(&set)) {
                return Wrong(std::move(*error));
            }
            options.sets.push_back(std::get<SettingOverride>(std::move(set)));
            continue;
        }
        if (name == kMargins) {
            if (name != argument) {
                return Wrong(Join({kMargins, " takes no value"}));
            }
            if (options.command != "sweep" && options.command != "map") {
                return Wrong(
                    Join({kMargins, " belongs to sweep and map, not to ", options.command}));
            }
            if (options.margins) {
                return Wrong(Join({kMargins, " given twice"}));
            }
            options.margins = true;
            continue;
        }
        const PathOption* option = nullptr;
        for (const PathOption& candidate : kPathOptions) {
            if (candidate.name == name) {
                option = &candidate;
            }
        }
        if (option == nullptr) {
            return Wrong(Join({"unknown option '", Printable(argument), "'"}));
        }
        if (name != argument) {
            return Wrong(Join({name, " takes its value as the next argument: ", name, " ",
                               Printable(argument.substr(name.size() + 1))}));
        }
        if (!BelongsTo(option->commands, options.command)) {
            return Wrong(Join({name, " belongs to ", CommandsName(option->commands), ", not to ",
                               options.command}));
        }
        const bool is_over = name == kOver;
        const bool given = is_over                     ? options.over.has_value()
                           : option->target == nullptr ? options.jobs.has_value()
                                                       : (options.*(option->target)).has_value();
        if (given) {
            return Wrong(Join({name, " given twice"}));
        }
        if (i + 1 == arguments.size()) {
            return Wrong(Join({name, " needs a value"}));
        }
        const std::string& value = arguments[++i];
        if (is_over) {
            options.over = value;  // read once the decimal separator is known
        } else if (option->target == nullptr) {
            options.jobs = ParseJobs(value);
            if (!options.jobs) {
                return Wrong(Join({"--jobs takes a whole number from 1 to ",
                                   std::to_string(kMaxJobs), ", not '", Printable(value), "'"}));
            }
        } else if (value.starts_with('-')) {
            // Most likely the value was left out and the next option taken for it.
            return Wrong(Join({name, " needs a file name, not '", Printable(value),
                               "' (a file of that name is ./", Printable(value), ")"}));
        } else {
            options.*(option->target) = std::filesystem::path(value);
            last_taken = Join({" (", name, " took '", Printable(value), "' as its file)"});
        }
    }
    const bool sweeps = options.command == "sweep" || options.command == "map";
    if (sweeps && !options.positional.empty()) {
        return Wrong(Join(
            {options.command, " takes no argument '", Printable(options.positional.front()), "'"}));
    }
    if (options.command == "map" && !options.over) {
        return Wrong("map needs --over KEY=FROM:TO:STEP");
    }
    if (!sweeps && options.positional.size() != 1) {
        return Wrong(
            options.positional.empty()
                ? Join({options.command, " needs the degree of stability to calculate", last_taken})
                : Join({options.command, " takes one degree of stability, not ",
                        std::to_string(options.positional.size())}));
    }
    return {std::move(options), {}};
}

}  // namespace modal::cli
