#pragma once

#include <string>
#include <string_view>

namespace modal {

/// The text of the error box for a failure's message: the message and a full stop, unless it
/// already ends in a full stop or a character that sorts below one.
std::string ErrorBoxText(std::string_view message);

}  // namespace modal
