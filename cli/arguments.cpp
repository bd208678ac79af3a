#include "arguments.h"

#include <initializer_list>
#include <string_view>

namespace modal::cli {
namespace {

/// An option that takes a path, and the commands it belongs to.
struct PathOption {
    std::string_view name;
    std::optional<std::filesystem::path> Options::*target;
    bool sweep_only;
};

constexpr PathOption kPathOptions[] = {
    {"--settings", &Options::settings, false},
    {"--csv", &Options::csv, true},
    {"--png", &Options::png, true},
};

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

}  // namespace

ParsedArguments ParseArguments(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return Wrong("no command given");
    }
    Options options;
    options.command = arguments.front();
    if (options.command != "sweep" && options.command != "params") {
        return Wrong(Join({"unknown command '", options.command, "' (sweep or params)"}));
    }
    bool options_ended = false;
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
        const PathOption* option = nullptr;
        for (const PathOption& candidate : kPathOptions) {
            if (candidate.name == name) {
                option = &candidate;
            }
        }
        if (option == nullptr) {
            return Wrong(Join({"unknown option '", argument, "'"}));
        }
        if (name != argument) {
            return Wrong(Join({name, " takes its value as the next argument: ", name, " ",
                               argument.substr(name.size() + 1)}));
        }
        if (option->sweep_only && options.command != "sweep") {
            return Wrong(Join({name, " belongs to sweep, not to ", options.command}));
        }
        std::optional<std::filesystem::path>& target = options.*(option->target);
        if (target.has_value()) {
            return Wrong(Join({name, " given twice"}));
        }
        if (i + 1 == arguments.size()) {
            return Wrong(Join({name, " needs a value"}));
        }
        target = std::filesystem::path(arguments[++i]);
    }
    if (options.command == "sweep" && !options.positional.empty()) {
        return Wrong(Join({"sweep takes no argument '", options.positional.front(), "'"}));
    }
    if (options.command == "params" && options.positional.size() != 1) {
        return Wrong(options.positional.empty()
                         ? "params needs the degree of stability to calculate"
                         : Join({"params takes one degree of stability, not ",
                                 std::to_string(options.positional.size())}));
    }
    return {std::move(options), {}};
}

}  // namespace modal::cli
