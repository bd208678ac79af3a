#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace modal::cli {

/// Writes a whole output into the file it is given (which exists, empty) and returns an error
/// text, empty on success.
using FileProducer = std::function<std::string(const std::filesystem::path& file)>;

/// Writes `target` so that it is either whole or untouched: `produce` writes a temporary file
/// beside it, which is flushed to disk and renamed over the target only when complete; on any
/// failure the temporary file goes and a previous target stays as it was. A target that is a
/// device or a FIFO (/dev/stdout, say) is written in place, from a temporary copy, since it
/// cannot be renamed over. A new file gets the usual permissions, a replaced one keeps its
/// own. Returns an error text naming the target, empty on success.
std::string WriteAtomically(const std::filesystem::path& target, const FileProducer& produce);

/// The same for output that is a block of bytes.
std::string WriteBytesAtomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace modal::cli
