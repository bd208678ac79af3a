#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/core/model.h"

namespace modal {

/// Reads a real written as: spaces, an optional sign, digits with an optional decimal separator
/// and fraction, an optional exponent (E or e, optional sign, digits), spaces. Only the space
/// counts as a blank; the separator is the user's (a comma under Russian settings), and a lone
/// separator reads as 0. Returns nothing for any other text, and for a magnitude beyond the
/// extended range. The value is correctly rounded to extended precision; storing it as a float
/// is the caller's business.
std::optional<Wide> ParseReal(std::string_view text, std::string_view decimal_separator);

/// Reads a signed 32-bit integer: spaces, an optional sign and decimal digits, or hexadecimal
/// after $, x, X, 0x or 0X (no sign, at most 32 bits, read as the bits of an int32).
std::optional<std::int32_t> ParseInteger(std::string_view text);

}  // namespace modal
