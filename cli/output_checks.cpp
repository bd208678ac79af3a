#include "output_checks.h"

#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace modal::cli {

bool NameSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat a_info {};

    struct stat b_info {};

    if (stat(a.c_str(), &a_info) == 0 && stat(b.c_str(), &b_info) == 0) {
        return a_info.st_dev == b_info.st_dev && a_info.st_ino == b_info.st_ino;
    }
    std::error_code a_error;
    std::error_code b_error;
    const std::filesystem::path a_normal = std::filesystem::weakly_canonical(a, a_error);
    const std::filesystem::path b_normal = std::filesystem::weakly_canonical(b, b_error);
    return !a_error && !b_error && a_normal == b_normal;
}

std::string CheckOutputs(const Options& options, const std::filesystem::path& settings) {
    const std::pair<const char*, const std::optional<std::filesystem::path>&> outputs[] = {
        {"--csv", options.csv}, {"--png", options.png}, {"--json", options.json}};
    for (const auto& [name, output] : outputs) {
        if (output && NameSameFile(*output, settings)) {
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
            if (first && second && NameSameFile(*first, *second) &&
                !std::filesystem::is_character_file(*second, ignored)) {
                return std::string(first_name) + " and " + second_name + " name the same file " +
                       second->string();
            }
        }
    }
    return {};
}

}  // namespace modal::cli
