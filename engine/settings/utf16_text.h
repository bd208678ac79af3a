#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace modal {

/// Turns UTF-16 text, fed in pieces of any size, into UTF-8: a settings file saved as
/// "Unicode" reads as the same text as one saved as UTF-8.
class Utf16ToUtf8 {
public:
    explicit Utf16ToUtf8(bool big_endian) : big_endian_(big_endian) {}

    /// Appends the text of `bytes` to `out`; a unit or a surrogate pair split between pieces
    /// waits for the next piece.
    void Feed(std::string_view bytes, std::string& out);

    /// Appends what was left unfinished at the end: a lone byte or surrogate reads as U+FFFD.
    void Finish(std::string& out);

private:
    void TakeUnit(char16_t unit, std::string& out);

    bool big_endian_;
    std::optional<unsigned char> odd_byte_;  ///< the first byte of a unit still to come
    char16_t high_surrogate_ = 0;            ///< the first half of a pair; 0: none
};

}  // namespace modal
