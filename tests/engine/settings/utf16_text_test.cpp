/*
 * Converts UTF-16 byte sequences of either byte order to UTF-8 and compares the result with the
 * expected bytes, including for broken surrogates and a cut last unit. Each case goes through the
 * converter twice, once whole and once byte by byte, with Finish closing the input both times.
 */
#include "engine/settings/utf16_text.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace modal {
namespace {

struct Utf16Case {
    const char* name;
    // A view with an explicit length, since the input holds zero bytes: built from a plain C
    // string, it would end at the first of them.
    std::string_view bytes;
    bool big_endian;
    std::string_view expected;
};

using namespace std::string_view_literals;

const Utf16Case kCases[] = {
    {"ASCII", "K\0u\0=\0002\0"sv, false, "Ku=2"},
    {"ASCII, big-endian", "\0K\0u\0=\0002"sv, true, "Ku=2"},
    {"two-byte character", "\xE9\0"sv, false, "\xC3\xA9"},
    {"three-byte characters", "\x16\x04\xAC\x20"sv, false, "\xD0\x96\xE2\x82\xAC"},
    {"surrogate pair", "\x3D\xD8\x00\xDE"sv, false, "\xF0\x9F\x98\x80"},
    {"surrogate pair, big-endian", "\xD8\x3D\xDE\x00"sv, true, "\xF0\x9F\x98\x80"},
    {"lone high surrogate", "\x3D\xD8\x32\0"sv, false,
     "\xEF\xBF\xBD"
     "2"},
    {"lone low surrogate", "\x00\xDE\x32\0"sv, false,
     "\xEF\xBF\xBD"
     "2"},
    {"two high surrogates", "\x3D\xD8\x3D\xD8\x00\xDE"sv, false, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    {"high surrogate at the end", "\x32\0\x3D\xD8"sv, false, "2\xEF\xBF\xBD"},
    {"odd byte at the end", "\x32\0\x33"sv, false, "2\xEF\xBF\xBD"},
    {"NUL", "\0\0"sv, false, "\0"sv},
};

TEST(Utf16ToUtf8Test, ReadsTheSameTextInPiecesOfAnySize) {
    for (const Utf16Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string whole;
        Utf16ToUtf8 at_once(c.big_endian);
        at_once.Feed(c.bytes, whole);
        at_once.Finish(whole);
        EXPECT_EQ(whole, c.expected);

        std::string bytewise;
        Utf16ToUtf8 one_by_one(c.big_endian);
        // Single bytes split every code unit and surrogate pair across calls, so the converter
        // must carry the unfinished part from one Feed to the next.
        for (std::size_t i = 0; i < c.bytes.size(); ++i) {
            one_by_one.Feed(c.bytes.substr(i, 1), bytewise);
        }
        one_by_one.Finish(bytewise);
        EXPECT_EQ(bytewise, c.expected);
    }
}

}  // namespace
}  // namespace modal
