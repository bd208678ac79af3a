/*
 * Checks the escaping of text before it is shown: Printable() on single strings and its length
 * limit, ShownPath() on paths, and then the program's own warnings on standard error. Control
 * characters and bytes that do not form valid UTF-8 come out as \xNN, one escape for each byte,
 * while the other characters tested pass unchanged.
 */
#include "cli/terminal_text.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/cli/cli_fixture.h"

namespace modal::cli {
namespace {

TEST(TerminalTextTest, EscapesControlCharactersAndBytesThatAreNoUtf8) {
    struct Case {
        const char* name;
        std::string text;
        const char* shown;
    };

    // Some literals are split after a hex escape because such an escape takes in every hex digit
    // that follows: \x9b2 would be read as one number. U+009B is written C2 9B in UTF-8, so it
    // gives two escapes, while the raw byte 9B gives one.
    const Case cases[] = {
        {"plain text", "part=0.05", "part=0.05"},
        {"Cyrillic", "Шаг", "Шаг"},
        {"a no-break space, the first character past C1",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b"},
        {"escape, a C0 character", "\x1b[2J", "\\x1B[2J"},
        {"a line break and a tab", "a\nb\tc", "a\\x0Ab\\x09c"},
        {"delete", "a\x7f", "a\\x7F"},
        {"CSI as one byte",
         "a\x9b"
         "2J",
         "a\\x9B2J"},
        {"CSI as a UTF-8 character (U+009B)",
         "a\xC2\x9B"
         "2J",
         "a\\xC2\\x9B2J"},
        {"the first C1 character (U+0080)", "\xC2\x80", "\\xC2\\x80"},
        {"an overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"a character cut short", "\xE2\x82", "\\xE2\\x82"},
        {"a lone continuation byte", "a\x80", "a\\x80"},
        {"a character of four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Printable(c.text), c.shown);
    }
}

TEST(TerminalTextTest, CutsALongTextBetweenCharacters) {
    EXPECT_EQ(Printable("abcdef", 4), "abcd...");
    EXPECT_EQ(Printable("abcd", 4), "abcd");
    // The fourth byte is the middle of a letter: the letter stays whole.
    EXPECT_EQ(Printable("abШd", 3), "abШ...");
    // The limit counts bytes of the text, not of the result: one byte of the two is shown, though
    // its escape takes four characters.
    EXPECT_EQ(Printable("\x1b\x1b", 1), "\\x1B...");
}

TEST(TerminalTextTest, ShowsAnEmptyPathAsQuotes) {
    EXPECT_EQ(ShownPath(""), "''");
    EXPECT_EQ(ShownPath("/tmp/a\x9b.csv"), "/tmp/a\\x9B.csv");
}

using TerminalWarningTest = modal::testing::CliFixture;

TEST_F(TerminalWarningTest, EscapesValuesAndTheSettingsPathOnStandardError) {
    struct Case {
        const char* name;
        std::string settings;  // the file's text; empty: no such file
        std::string path_suffix;
        std::string err;
    };

    const Case cases[] = {
        {"a C1 character in a value",
         "[Data]\nKu=\xC2\x9B"
         "2J\n",
         "",
         "modal-synth-cli: warning: [Data] Ku=\\xC2\\x9B2J is not a number with the decimal "
         "separator '.'; the default 0.1 is used\n"},
        {"invalid UTF-8 in a value",
         "[Data]\nKu=\x9b"
         "2J\xff\n",
         "",
         "modal-synth-cli: warning: [Data] Ku=\\x9B2J\\xFF is not a number with the decimal "
         "separator '.'; the default 0.1 is used\n"},
        {"control characters in the settings path", "",
         "\x1b\x9b"
         "2J",
         "\\x1B\\x9B2J (No such file or directory): every value takes its default\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_.Write(c.settings);
        // A suffix turns the path of the written file into one that does not exist; without it the
        // program reads the file just written.
        const std::string path = settings_.path().string() + c.path_suffix;
        const modal::testing::ProcessResult result = Run({"params", "--settings", path, "2"});
        EXPECT_EQ(result.status, 0);
        // The temporary path is known only at run time, so for an unreadable file err holds just
        // the part after it.
        if (c.path_suffix.empty()) {
            EXPECT_EQ(result.err, c.err);
        } else {
            EXPECT_EQ(result.err, "modal-synth-cli: warning: cannot read the settings file " +
                                      settings_.path().string() + c.err);
        }
    }
}

}  // namespace
}  // namespace modal::cli
