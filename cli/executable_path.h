#pragma once

#include <filesystem>
#include <string_view>

namespace modal::cli {

/// The file `name` in the folder of the running program, whatever it is called and whichever
/// link started it; in `fallback_folder` when the system cannot say where the program is.
std::filesystem::path BesideExecutable(std::string_view name,
                                       const std::filesystem::path& fallback_folder);

}  // namespace modal::cli
