#pragma once

#include <filesystem>
#include <string>

#include "cli/arguments.h"

namespace modal::cli {

/// Whether two paths name one file: the same device and inode when both exist (through
/// symbolic or hard links, "." or ".."), otherwise the same path once dangling links are
/// followed and it is made absolute and normal.
bool NameSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

/// Whether `path` names the regular file that the descriptor `fd` is open on.
bool NamesFileOfStream(const std::filesystem::path& path, int fd);

/// Refuses outputs that would overwrite the settings file, each other or the file that standard
/// output or standard error is open on, before anything runs.
/// Returns the refusal, one line without the program's name; empty when the outputs may be
/// written.
std::string CheckOutputs(const Options& options, const std::filesystem::path& settings);

}  // namespace modal::cli
