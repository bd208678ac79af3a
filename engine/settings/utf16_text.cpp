/*
 * Bytes are paired into 16-bit units by Feed, and TakeUnit joins surrogate pairs and appends the
 * resulting characters to the caller's string as UTF-8. A half-read unit and a waiting high
 * surrogate stay in the object between calls, so pieces must arrive in order. Finish belongs after
 * the last Feed, since only it reports an ending cut off mid-character.
 */
#include "engine/settings/utf16_text.h"

namespace modal {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void AppendUtf8(char32_t c, std::string& out) {
    const auto byte = [&](char32_t value) { out.push_back(static_cast<char>(value)); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

}  // namespace

void Utf16ToUtf8::Feed(std::string_view bytes, std::string& out) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (!odd_byte_) {
            odd_byte_ = b;
            continue;
        }
        const unsigned first = *odd_byte_;
        const unsigned second = b;
        odd_byte_.reset();
        TakeUnit(
            static_cast<char16_t>(big_endian_ ? (first << 8U) | second : (second << 8U) | first),
            out);
    }
}

void Utf16ToUtf8::Finish(std::string& out) {
    // The waiting surrogate came before the odd byte in the input; an ending with both yields two
    // replacement characters.
    if (high_surrogate_ != 0) {
        AppendUtf8(kReplacement, out);
        high_surrogate_ = 0;
    }
    if (odd_byte_) {
        AppendUtf8(kReplacement, out);
        odd_byte_.reset();
    }
}

void Utf16ToUtf8::TakeUnit(char16_t unit, std::string& out) {
    if (high_surrogate_ != 0) {
        const char16_t high = high_surrogate_;
        high_surrogate_ = 0;
        if (IsLowSurrogate(unit)) {
            // Each half carries ten bits above the 0x10000 base: D83D DE00 gives 0x10000 + 0xF400
            // + 0x200 = U+1F600.
            AppendUtf8(0x10000 + ((char32_t{high} - 0xD800) << 10) + (char32_t{unit} - 0xDC00),
                       out);
            return;
        }
        // Only the unpaired half is replaced here; the unit that followed it is still handled
        // below.
        AppendUtf8(kReplacement, out);
    }
    if (IsHighSurrogate(unit)) {
        high_surrogate_ = unit;
    } else {
        AppendUtf8(IsLowSurrogate(unit) ? kReplacement : char32_t{unit}, out);
    }
}

}  // namespace modal
