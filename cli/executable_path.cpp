#include "executable_path.h"

#include <system_error>

namespace modal::cli {

std::filesystem::path BesideExecutable(std::string_view name,
                                       const std::filesystem::path& fallback_folder) {
    // The kernel's own link resolves every symbolic link and any relative start: argv[0] does
    // neither.
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? fallback_folder : executable.parent_path()) / name;
}

}  // namespace modal::cli
