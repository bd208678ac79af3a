/*
 * Checks how ProfileFile reads keys in sections, from a string with Parse or from disk with Load,
 * before Read or ReadValue looks a value up. One table of small texts fixes the rules and is run
 * again as UTF-16. Large inputs then try the limits on lines, values and kept keys, also where the
 * pieces of a streamed file split a line or a character. What cannot be read counts as an empty
 * file, with the reason given on request. The last test derives the settings path from a program's
 * path.
 */
#include "engine/settings/profile_file.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/temp_file.h"

namespace modal {
namespace {

struct LookupCase {
    std::string_view name;
    std::string_view file;
    std::string_view section;
    std::string_view key;
    // Empty both for an empty value and for a key that is not found; Read does not tell them
    // apart.
    std::string_view expected;
};

// A repeated section is ignored as a whole: Ku in the second [Data] is not found even though the
// first lacks it. Quotes come off when both ends have the same one, and the blanks inside them
// stay. A semicolon starts a comment at the start of a line but belongs to the value after one.
const LookupCase kLookupCases[] = {
    {"plain", "[Data]\nKu=2\n", "Data", "Ku", "2"},
    {"names ignore case", "[data]\nKU=2\n", "Data", "Ku", "2"},
    {"blanks around names and values", "  [ Data ]  \n  Ku \t=  2 5  \n", "Data", "Ku", "2 5"},
    {"double quotes", "[Data]\nKu=\" 2 \"\n", "Data", "Ku", " 2 "},
    {"single quotes", "[Data]\nKu='2'\n", "Data", "Ku", "2"},
    {"unmatched quotes stay", "[Data]\nKu=\"2'\n", "Data", "Ku", "\"2'"},
    {"no inline comment", "[Data]\nKu=2 ; gain\n", "Data", "Ku", "2 ; gain"},
    {"first key wins", "[Data]\nKu=2\nKu=3\n", "Data", "Ku", "2"},
    {"first section wins", "[Data]\nx1=1\n[Data]\nKu=3\n", "Data", "Ku", ""},
    {"key of another section", "[L1P]\nKu=2\n[Data]\nx1=1\n", "Data", "Ku", ""},
    {"CR LF line ends", "[Data]\r\nKu=2\r\nx1=3\r\n", "Data", "x1", "3"},
    {"byte-order mark", "\xEF\xBB\xBF[Data]\nKu=2\n", "Data", "Ku", "2"},
    {"line without equals sign", "[Data]\nKu\nKu=2\n", "Data", "Ku", "2"},
    {"comment line", "[Data]\n;Ku=1\nKu=2\n", "Data", "Ku", "2"},
    {"value with equals sign", "[Data]\nKu=a=b\n", "Data", "Ku", "a=b"},
    {"empty value", "[Data]\nKu=\n", "Data", "Ku", ""},
    {"no trailing line break", "[Data]\nKu=2", "Data", "Ku", "2"},
    {"key before any section", "Ku=2\n[Data]\n", "Data", "Ku", ""},
    {"missing section", "[Data]\nKu=2\n", "Model", "Ku", ""},
    {"empty file", "", "Data", "Ku", ""},
};

TEST(ProfileFileTest, ReadsValuesByTheWindowsRules) {
    for (const LookupCase& c : kLookupCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProfileFile::Parse(c.file).Read(c.section, c.key), c.expected);
    }
}

/// `text` (ASCII) as UTF-16 with its byte-order mark, as Notepad saves "Unicode".
std::string Utf16(std::string_view text, bool big_endian) {
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : text) {
        // An ASCII character becomes two bytes, the zero byte first in big-endian order: K is 00
        // 4B there and 4B 00 in little-endian.
        bytes += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return bytes;
}

bool IsAscii(std::string_view text) {
    // char may be signed, and then bytes from 0x80 up would be negative and pass the comparison
    // without the cast.
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

TEST(ProfileFileTest, ReadsUtf16WithAByteOrderMarkAsTheSameText) {
    for (const LookupCase& c : kLookupCases) {
        // Utf16 widens single bytes, so the UTF-8 mark in one of the cases would come out as three
        // wrong characters.
        if (!IsAscii(c.file)) {
            continue;
        }
        for (const bool big_endian : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (big_endian ? ", big-endian" : ", little-endian"));
            EXPECT_EQ(ProfileFile::Parse(Utf16(c.file, big_endian)).Read(c.section, c.key),
                      c.expected);
        }
    }
}

TEST(ProfileFileTest, PutsTogetherACharacterSplitBetweenThePiecesOfAFile) {
    // U+1F600 as a surrogate pair, whose units the file's 64 KiB pieces may split.
    const std::string pair("\x3D\xD8\x00\xDE", 4);
    const testing::TempFile file;
    // Before the pair stand the mark, 14 characters and the blanks, so it starts at byte 30 + 2 *
    // comment: 65534, 65536, 65538 and 65540. The first lies across the 65536 limit with one unit
    // on either side; the others cover pieces that are offset by a few bytes.
    for (const std::size_t comment : {32752U, 32753U, 32754U, 32755U}) {
        SCOPED_TRACE(comment);
        file.Write(Utf16("[Data]\r\n;" + std::string(comment, ' ') + "\r\nKu=", false) + pair +
                   Utf16("\r\n", false).substr(2));
        // The value comes back as UTF-8, where U+1F600 takes these four bytes.
        EXPECT_EQ(ProfileFile::Load(file.path()).Read("Data", "Ku"), "\xF0\x9F\x98\x80");
    }
}

TEST(ProfileFileTest, SkipsLinesLongerThanAnyMeaningfulLine) {
    constexpr std::size_t kMax = ProfileFile::kMaxLineLength;

    struct Case {
        const char* name;
        std::string line;
        std::string expected;  // the value of Ku
    };

    // \"Ku=2\" has 4 characters, so kMax - 4 blanks fill the line exactly and one more makes it
    // too long. Such a line is dropped whole, hence the empty value rather than 2. Likewise
    // \"Ku=\" and kMax - 3 digits just fit, and then the shorter limit on values applies.
    const Case cases[] = {
        {"a line of the longest length", "Ku=2" + std::string(kMax - 4, ' '), "2"},
        {"one byte longer", "Ku=2" + std::string(kMax - 3, ' '), ""},
        {"longer than a piece of the file", "Ku=2" + std::string(3 * kMax, ' '), ""},
        {"a long value is cut, not skipped", "Ku=" + std::string(kMax - 3, '7'),
         std::string(ProfileFile::kMaxValueLength, '7')},
    };
    const testing::TempFile file;
    for (const Case& c : cases) {
        for (const std::string_view prefix : {"", "; moves the line across a piece\n"}) {
            SCOPED_TRACE(std::string(c.name) + (prefix.empty() ? "" : ", moved"));
            const std::string text = std::string(prefix) + "[Data]\n" + c.line + "\nx1=3\n";
            file.Write(text);
            // Text in memory and the same text streamed from disk must give the same answers.
            for (const ProfileFile& profile :
                 {ProfileFile::Parse(text), ProfileFile::Load(file.path())}) {
                EXPECT_EQ(profile.Read("Data", "Ku"), c.expected);
                // The lines after a skipped one are read as ever.
                EXPECT_EQ(profile.Read("Data", "x1"), "3");
            }
            // Without a line break after it.
            file.Write(std::string(prefix) + "[Data]\n" + c.line);
            EXPECT_EQ(ProfileFile::Load(file.path()).Read("Data", "Ku"), c.expected);
        }
    }
}

TEST(ProfileFileTest, SaysWhetherAnyLineIsASectionOrAKey) {
    struct Case {
        const char* name;
        std::string text;
        bool holds_entries;
    };

    const Case cases[] = {
        {"empty file", "", false},
        {"comments and words", "; notes\nno key here\n", false},
        {"a section alone", "[Other]\n", true},
        {"a key before any section", "x=1\n", true},
        {"UTF-16", Utf16("[Data]\r\n", false), true},
        {"a key only on a skipped line", "Ku=" + std::string(ProfileFile::kMaxLineLength, '1'),
         false},
    };
    // A filter for one key that some of the texts lack, to show that filtering does not change the
    // answer.
    const ProfileFile::KeyName wanted[] = {{"Data", "Ku"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProfileFile::Parse(c.text).HoldsEntries(), c.holds_entries);
        // Lines of no wanted key count too: the file was read as text.
        EXPECT_EQ(ProfileFile::Parse(c.text, wanted).HoldsEntries(), c.holds_entries);
    }
}

TEST(ProfileFileTest, CutsLongValuesAndTellsHowLongTheyWere) {
    struct Case {
        const char* name;
        std::string line;  // after "Ku="
        std::size_t length;
    };

    constexpr std::size_t kMax = ProfileFile::kMaxValueLength;
    // The length is that of the value after outer blanks and quotes are taken off, and before the
    // cut; text.size() alone could not show that anything was lost.
    const Case cases[] = {
        {"as long as is read", std::string(kMax, '7'), kMax},
        {"one more", std::string(kMax + 1, '7'), kMax + 1},
        {"far longer", std::string(5000, '7'), 5000},
        {"blanks and quotes do not count", " '" + std::string(kMax + 1, '7') + "'\t", kMax + 1},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProfileFile::Value value =
            ProfileFile::Parse("[Data]\nKu=" + c.line + "\n").ReadValue("Data", "Ku");
        EXPECT_EQ(value.text, std::string(std::min(c.length, kMax), '7'));
        EXPECT_EQ(value.length, c.length);
        // The static helpers take the raw text after the equals sign and must trim, unquote and
        // cut it just as the parser does.
        EXPECT_EQ(ProfileFile::ValueLength(c.line), c.length);
        EXPECT_EQ(ProfileFile::ValueText(c.line), value.text);
    }
}

TEST(ProfileFileTest, LoadsFromDiskAndTreatsMissingFilesAsEmpty) {
    const testing::TempFile file("[Model]\nfactor=5\n");
    EXPECT_EQ(ProfileFile::Load(file.path()).Read("Model", "factor"), "5");
    EXPECT_EQ(ProfileFile::Load(file.path().string() + ".missing").Read("Model", "factor"), "");
    // A folder exists but is no regular file, and it reads as empty too.
    EXPECT_EQ(ProfileFile::Load(file.path().parent_path()).Read("Model", "factor"), "");
}

TEST(ProfileFileTest, KeepsOnlyTheFirstOccurrences) {
    // Megabytes of repeated sections and keys, read from text and streamed from disk in pieces
    // that split lines: nothing after the first occurrence is kept, so a huge file of repeats
    // costs no memory.
    std::string text = "[Data]\nKu=1\nu0=" + std::string(100000, '8') + "\n";
    for (int i = 0; i < 200000; ++i) {
        text += "Ku=2\nkU = 3\n[data]\nKu=4\nx1=9\n";
    }
    text += "[Model]\r\nfactor=5\r\n";
    const testing::TempFile file(text);
    for (const ProfileFile& profile : {ProfileFile::Parse(text), ProfileFile::Load(file.path())}) {
        EXPECT_EQ(profile.Read("Data", "Ku"), "1");
        EXPECT_EQ(profile.Read("Data", "u0"), std::string(ProfileFile::kMaxValueLength, '8'));
        EXPECT_EQ(profile.Read("Data", "x1"), "");  // only in repeats of the section
        EXPECT_EQ(profile.Read("Model", "factor"), "5");
        // Ku and u0 of the first [Data], and factor.
        EXPECT_EQ(profile.KeptKeyCount(), 3u);
    }
}

TEST(ProfileFileTest, KeepsOnlyTheKeysAskedFor) {
    // A file of a hundred thousand different names costs no more than the two asked for.
    std::string text;
    for (int i = 0; i < 50000; ++i) {
        text += "[s" + std::to_string(i) + "]\nk" + std::to_string(i) + "=1\n";
    }
    // x1 is in the right section but was not asked for, and Ku=4 stands in a repeat of [Data]. The
    // other names differ in letter case from those wanted and still match.
    text += "[data]\nku=2\nx1=3\n[Data]\nKu=4\n[MODEL]\nFactor=5\n";
    const ProfileFile::KeyName wanted[] = {{"Data", "Ku"}, {"Model", "factor"}};
    const ProfileFile profile = ProfileFile::Parse(text, wanted);
    EXPECT_EQ(profile.Read("Data", "Ku"), "2");
    EXPECT_EQ(profile.Read("Model", "factor"), "5");
    EXPECT_EQ(profile.Read("Data", "x1"), "");
    // None of the 50000 other keys is kept, nor x1.
    EXPECT_EQ(profile.KeptKeyCount(), 2u);
}

TEST(ProfileFileTest, ReadsAnythingButARegularFileAsNoFileAtOnce) {
    const testing::TempFile file("[Model]\nfactor=5\n");
    const std::filesystem::path fifo = file.path().string() + ".fifo";
    // Without the FIFO the case below would merely repeat the missing file, so the test ends here
    // if it cannot be made.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        const char* name;
        std::filesystem::path path;
    };

    // A FIFO without a writer blocks a plain open for ever; the devices never end.
    for (const Case& c :
         {Case{"missing", file.path().string() + ".missing"},
          Case{"folder", file.path().parent_path()}, Case{"FIFO", fifo},
          Case{"endless device", "/dev/zero"}, Case{"random device", "/dev/urandom"}}) {
        SCOPED_TRACE(c.name);
        std::string problem;
        EXPECT_EQ(ProfileFile::Load(c.path, &problem).Read("Model", "factor"), "");
        // A reason is given in all these cases, so a caller can tell them from a file that is
        // really empty.
        EXPECT_NE(problem, "");
    }
    // The test made the FIFO itself beside the temporary file, so it also removes it.
    std::filesystem::remove(fifo);

    // Starts with text in it to show that a successful load clears what an earlier one left.
    std::string problem = "left over";
    EXPECT_EQ(ProfileFile::Load(file.path(), &problem).Read("Model", "factor"), "5");
    EXPECT_EQ(problem, "");
}

TEST(SettingsPathForTest, ReplacesOrAddsTheExtension) {
    // An extension is replaced and a missing one added. The dot in the folder name v1.2 is no
    // extension, as the last part of the path alone is looked at.
    EXPECT_EQ(SettingsPathFor("/opt/tools/calc.exe"), "/opt/tools/calc.txt");
    EXPECT_EQ(SettingsPathFor("/opt/tools/modal-synth"), "/opt/tools/modal-synth.txt");
    EXPECT_EQ(SettingsPathFor("/opt/v1.2/modal-synth"), "/opt/v1.2/modal-synth.txt");
}

}  // namespace
}  // namespace modal
