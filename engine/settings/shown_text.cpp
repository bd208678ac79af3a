#include "engine/settings/shown_text.h"

#include <array>
#include <cstdio>

namespace modal {
namespace {

bool Continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

/// The length of the well-formed UTF-8 character at the start of `text` (no overlong forms, no
/// surrogates, nothing beyond U+10FFFF), 0 when there is none.
std::size_t CharacterLength(std::string_view text) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;  // the bounds of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || at(1) < low || at(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!Continuation(at(i))) {
            return 0;
        }
    }
    return length;
}

/// Whether the character (one or two bytes) is a control character: C0, DEL or C1.
bool Control(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1) {
        return lead < 0x20 || lead == 0x7F;
    }
    // U+0080..U+009F are C2 80..C2 9F.
    return character.size() == 2 && lead == 0xC2 &&
           static_cast<unsigned char>(character[1]) <= 0x9F;
}

void AppendEscaped(std::string& shown, std::string_view bytes) {
    for (const char c : bytes) {
        std::array<char, 5> escaped{};
        std::snprintf(escaped.data(), escaped.size(), "\\x%02X", static_cast<unsigned char>(c));
        shown += escaped.data();
    }
}

}  // namespace

std::string Printable(std::string_view text, std::size_t longest) {
    std::string shown;
    std::size_t at = 0;
    while (at < text.size() && at < longest) {
        const std::size_t length = CharacterLength(text.substr(at));
        const std::string_view character = text.substr(at, length == 0 ? 1 : length);
        if (length == 0 || Control(character)) {
            AppendEscaped(shown, character);
        } else {
            shown += character;
        }
        at += character.size();
    }
    if (at < text.size()) {
        shown += "...";
    }
    return shown;
}

std::string ShownPath(const std::filesystem::path& path) {
    return path.empty() ? "''" : Printable(path.native());
}

}  // namespace modal
