#include "output_checks.h"

#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "cli/stream_path.h"
#include "cli/terminal_text.h"

namespace modal::cli {

bool NameSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat a_info {};

    struct stat b_info {};

    if (stat(a.c_str(), &a_info) == 0 && stat(b.c_str(), &b_info) == 0) {
        return a_info.st_dev == b_info.st_dev && a_info.st_ino == b_info.st_ino;
    }
    // Through a dangling link to the file writing it would make. Absolute first: a relative
    // path none of whose parts exists stays relative otherwise, and "o" would differ from "./o".
    const auto normal = [](const std::filesystem::path& path, std::error_code& error) {
        const std::filesystem::path reached = ThroughLinks(path);
        const std::filesystem::path absolute =
            std::filesystem::absolute(reached.empty() ? path : reached, error);
        return error ? absolute : std::filesystem::weakly_canonical(absolute, error);
    };
    std::error_code a_error;
    std::error_code b_error;
    const std::filesystem::path a_normal = normal(a, a_error);
    const std::filesystem::path b_normal = normal(b, b_error);
    return !a_error && !b_error && a_normal == b_normal;
}

bool NamesFileOfStream(const std::filesystem::path& path, int fd) {
    struct stat stream {};

    struct stat file {};

    return fstat(fd, &stream) == 0 && S_ISREG(stream.st_mode) && stat(path.c_str(), &file) == 0 &&
           stream.st_dev == file.st_dev && stream.st_ino == file.st_ino;
}

std::string CheckOutputs(const Options& options, const std::filesystem::path& settings) {
    const std::pair<const char*, const std::optional<std::filesystem::path>&> outputs[] = {
        {"--csv", options.csv},
        {"--png", options.png},
        {"--json", options.json},
        {"--bode", options.bode}};
    for (const auto& [name, output] : outputs) {
        if (output && NameSameFile(*output, settings)) {
            return std::string(name) + " " + ShownPath(*output) +
                   " names the settings file; it is not overwritten";
        }
    }
    // A stream's own name is written through the stream, after what it holds; any other name
    // of the file a standard stream is open on would replace that file, and the log with it.
    for (const auto& [name, output] : outputs) {
        if (!output || StreamDescriptor(*output)) {
            continue;
        }
        for (const auto& [fd, stream] : {std::pair{STDOUT_FILENO, "standard output"},
                                         std::pair{STDERR_FILENO, "standard error"}}) {
            if (NamesFileOfStream(*output, fd)) {
                return std::string(name) + " " + ShownPath(*output) + " names the file " + stream +
                       " is open on; it is not overwritten";
            }
        }
    }
    // Two outputs into /dev/null are harmless; into one file, one of them would be lost.
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
        for (std::size_t j = i + 1; j < std::size(outputs); ++j) {
            const auto& [first_name, first] = outputs[i];
            const auto& [second_name, second] = outputs[j];
            std::error_code ignored;
            // Two names of one stream write it in turn.
            if (first && second && NameSameFile(*first, *second) &&
                !std::filesystem::is_character_file(*second, ignored) &&
                !(StreamDescriptor(*first) && StreamDescriptor(*second))) {
                return std::string(first_name) + " and " + second_name + " name the same file " +
                       ShownPath(*second);
            }
        }
    }
    return {};
}

}  // namespace modal::cli
