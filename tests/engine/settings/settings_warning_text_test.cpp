// What the settings let pass silently, in the words every front end shows: the key, the text
// found, the separator expected and the value taken, for the separators of a Russian desktop
// and of the C locale.
#include "engine/settings/settings_warning_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "tests/support/temp_file.h"

namespace modal::testing {
namespace {

using Lines = std::vector<std::string>;

// One settings text and the complete list of sentences it must produce. An empty list asserts that
// loading passes without any warning, as when both reals already use the expected comma.
struct WarningTextCase {
    const char* name;
    const char* separator;
    const char* settings;
    Lines texts;
};

// Only the keys that fail to parse may speak. In the first case the separator is a comma, so
// a1=0,5 is read and stays silent, while part=0.1 and alfastep=0.25 each give a sentence and fall
// back to 0.1.
TEST(SettingsWarningTextTest, NamesKeyTextSeparatorAndValueTaken) {
    const WarningTextCase cases[] = {
        {"points under a comma desktop",
         ",",
         "[Data]\npart=0.1\n[L1P]\na1=0,5\n[alfa]\nalfastep=0.25\n",
         {"[Data] part=0.1 is not a number with the decimal separator ','; the default 0.1 is "
          "used",
          "[alfa] alfastep=0.25 is not a number with the decimal separator ','; the default 0.1 "
          "is used"}},
        {"commas under the C locale",
         ".",
         "[alfa]\nalfa1=1,5\nalfastep=0,25\n",
         {"[alfa] alfa1=1,5 is not a number with the decimal separator '.'; the default 0.1 is "
          "used",
          "[alfa] alfastep=0,25 is not a number with the decimal separator '.'; the default 0.1 "
          "is used"}},
        {"each desktop's own separator", ",", "[Data]\npart=0,05\n[Model]\nfactor=20\n", {}},
        {"an integer written as a real",
         ".",
         "[Model]\ntfinite=12.5\n",
         {"[Model] tfinite=12.5 is not an integer; the default 10 is used"}},
        {"a file of nothing but comments",
         ".",
         "; nothing\n",
         {"the settings file FILE holds no line with a section or a key: every value takes its "
          "default"}},
        {"control characters shown, not sent",
         ".",
         "[Data]\nKu=\x1b[2J\n",
         {"[Data] Ku=\\x1B[2J is not a number with the decimal separator '.'; the default 0.1 is "
          "used"}},
    };
    for (const WarningTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFile file(c.settings);
        LineCollector log;
        Engine engine(log, file.path(), c.separator);
        Lines texts;
        // Warnings arrive through this handler while the settings load, so it has to be set before
        // LoadSettings. The fixed name FILE keeps the temporary path out of the expected text.
        engine.SetSettingsWarningHandler([&](const SettingsWarning& warning) {
            texts.push_back(
                SettingsWarningText(warning, SettingsSource{"FILE", false, c.separator}));
        });
        engine.LoadSettings();
        // Comparing whole lists makes a missing, an extra or a reordered warning fail the case.
        EXPECT_EQ(texts, c.texts);
    }
}

// The same warning is worded twice and only the flag in SettingsSource differs: false yields an
// empty string, true yields the sentence with the reason in brackets.
TEST(SettingsWarningTextTest, MissingFileIsWorthAWordOnlyWhenNamed) {
    SettingsWarning warning;
    warning.kind = SettingsWarning::Kind::kFileNotRead;
    warning.reason = "No such file or directory";
    EXPECT_EQ(SettingsWarningText(warning, SettingsSource{"x.txt", false, "."}), "");
    EXPECT_EQ(SettingsWarningText(warning, SettingsSource{"x.txt", true, "."}),
              "cannot read the settings file x.txt (No such file or directory): every value "
              "takes its default");
}

TEST(SettingsWarningTextTest, SeesANumberWrittenWithTheOtherSeparator) {
    struct Case {
        const char* text;
        const char* separator;
        // True only when the text fails with the given separator but is a number with the other
        // one. So 2.5 under a comma is true, 25 is false because it has no separator, and 1.000,5
        // is false because it mixes both.
        bool other;
    };

    const Case cases[] = {
        {"2.5", ",", true},  {"2,5", ".", true},      {"2,5", ",", false},
        {"2.5", ".", false}, {"25", ",", false},      {"", ",", false},
        {"abc", ".", false}, {"1.000,5", ",", false}, {" 2.5e1 ", ",", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " with " + c.separator);
        EXPECT_EQ(ReadsWithOtherSeparator(c.text, c.separator), c.other);
    }
}

}  // namespace
}  // namespace modal::testing
