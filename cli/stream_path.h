#pragma once

#include <filesystem>
#include <optional>

namespace modal::cli {

/// The descriptor a path names when it names one of this process's open streams rather than a
/// file: /dev/stdout, /dev/stderr, /dev/stdin, /dev/fd/N, /proc/self/fd/N (also through a
/// symbolic link of the user's). Opening such a path would open the stream's file afresh, at
/// its start and without its append mode; writing through the descriptor keeps what the stream
/// already holds. Nothing for any other path.
std::optional<int> StreamDescriptor(const std::filesystem::path& path);

/// The file a write to `path` reaches, as open() finds it: a symbolic link that `path` names is
/// followed, and the link it leads to, and so on, to what is no link, which need not exist yet
/// (a dangling link leads to the file that writing it creates). Empty, with errno set, when the
/// links go round or one of them cannot be read.
std::filesystem::path ThroughLinks(const std::filesystem::path& path);

}  // namespace modal::cli
