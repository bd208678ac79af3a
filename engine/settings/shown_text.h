#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace modal {

/// Text from a file or the command line, made safe to show on a terminal or in a window:
/// control characters (C0, DEL and C1, whether as a byte or as a UTF-8 character) and bytes
/// that are no UTF-8 are shown as \xNN, so that nothing the user did not type as text reaches
/// a terminal as a command. A text longer than `longest` bytes is cut, between characters, and
/// ends in "...".
std::string Printable(std::string_view text, std::size_t longest = std::string_view::npos);

/// A path as messages show it: printable, and '' when it is empty.
std::string ShownPath(const std::filesystem::path& path);

}  // namespace modal
