/*
 * Gives an engine settings files, overrides and decimal separators, and checks what LoadSettings
 * stores, logs and tells the warning handler. A reading takes the values one after another, an
 * override standing in for the file's text, then derives dt as part / factor, and last echoes four
 * lines. A floating-point fault on the way leaves the fields before it stored and the log without
 * an echo. Overrides, separator and handler stay with the engine between readings, and log lines
 * pile up until a test clears them.
 */
#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/settings/profile_file.h"
#include "tests/engine/engine_fixture.h"

namespace modal::testing {
namespace {

using Lines = std::vector<std::string>;

// The engine, log and file come from EngineTest. The file holds the worked settings from the
// start, so a test may load without writing anything first.
class LoadSettingsTest : public EngineTest {};

TEST_F(LoadSettingsTest, EchoesTheWorkedSettings) {
    engine_.LoadSettings();
    EXPECT_EQ(
        log_.lines,
        (Lines{"Расчет будет выполнен для следующих исходных данных:",
               "x1=1.000 f0=0.000 Ku=1.000 Kf=0.000 part=0.050 u0=1000.000 a2=0.100 a1=0.500",
               "Параметры интегрирования:", "Кратность dt=10 dt=0.0050 сек tfinite=10.00 сек"}));
    // Compared exactly: part 0.05 over factor 10 has to end as the very float that 0.005f is.
    EXPECT_EQ(engine_.settings.dt, 0.005f);
    EXPECT_EQ(engine_.settings.alfastep, 0.5f);
}

TEST_F(LoadSettingsTest, UsesTheDefaultsWithoutAFile) {
    // A second engine writing to the same log; the suffix makes a path where no file exists.
    Engine engine(log_, file_.path().string() + ".missing", ".");
    engine.LoadSettings();
    const ModelSettings& s = engine.settings;
    for (const float value :
         {s.x1, s.f0, s.Ku, s.Kf, s.part, s.u0, s.a2, s.a1, s.alfa1, s.alfa2, s.alfastep}) {
        EXPECT_EQ(value, 0.1f);
    }
    EXPECT_EQ(s.factor, 10);
    EXPECT_EQ(s.tfinite, 10.0f);
    // Derived from defaults as well: part 0.1 over factor 10.
    EXPECT_EQ(s.dt, 0.01f);
    EXPECT_EQ(log_.lines.at(1),
              "x1=0.100 f0=0.100 Ku=0.100 Kf=0.100 part=0.100 u0=0.100 a2=0.100 a1=0.100");
    EXPECT_EQ(log_.lines.at(3), "Кратность dt=10 dt=0.0100 сек tfinite=10.00 сек");
}

TEST_F(LoadSettingsTest, ReplacesTextThatIsNoNumberByTheDefault) {
    // Four kinds of text: a word falls back to 0.1; tfinite is read as an integer, so 12.5 falls
    // back to 10; 0x14 is hexadecimal for 20; blanks around 0.5 are dropped.
    WriteWorkedSettingsWith({"Ku=one", "tfinite=12.5", "factor=0x14", "a1= 0.5 "});
    engine_.LoadSettings();
    EXPECT_EQ(engine_.settings.Ku, 0.1f);
    EXPECT_EQ(engine_.settings.tfinite, 10.0f);
    EXPECT_EQ(engine_.settings.factor, 20);
    EXPECT_EQ(engine_.settings.a1, 0.5f);
    EXPECT_EQ(engine_.settings.a2, 0.1f);
    EXPECT_EQ(engine_.settings.part, 0.05f);
}

TEST_F(LoadSettingsTest, DerivesTheStepFromThePeriodAndTheFactor) {
    // With part still 0.05, factor 5 doubles the worked step: 0.05 / 5 = 0.01.
    WriteWorkedSettingsWith({"factor=5"});
    engine_.LoadSettings();
    EXPECT_EQ(engine_.settings.dt, 0.01f);
    EXPECT_EQ(log_.lines.at(3), "Кратность dt=5 dt=0.0100 сек tfinite=10.00 сек");
}

TEST_F(LoadSettingsTest, StoresTinyValuesAsZeroOrSubnormal) {
    // The smallest float above zero is about 1.4e-45, so 1e-50 becomes 0. 1e-40 lies between that
    // and the smallest normal float, about 1.2e-38, and stays as a subnormal. Neither may raise a
    // fault, unlike a value that is too large.
    WriteWorkedSettingsWith({"f0=1e-50", "Kf=1e-40"});
    engine_.LoadSettings();
    EXPECT_EQ(engine_.settings.f0, 0.0f);
    EXPECT_EQ(engine_.settings.Kf, static_cast<float>(1e-40));
}

TEST_F(LoadSettingsTest, ReadsTheFileAfreshEachTime) {
    engine_.LoadSettings();
    WriteWorkedSettingsWith({"Ku=2"});
    engine_.LoadSettings();
    EXPECT_EQ(engine_.settings.Ku, 2.0f);
    EXPECT_EQ(log_.lines.at(5),
              "x1=1.000 f0=0.000 Ku=2.000 Kf=0.000 part=0.050 u0=1000.000 a2=0.100 a1=0.500");
}

TEST_F(LoadSettingsTest, PassesValuesThroughDoubleOnTheirWayToFloat) {
    // 1 + 2^-24 + 2^-60 loses its last bit in double and then rounds to even, down to 1.
    WriteWorkedSettingsWith({"x1=1.000000059604644776257986737988"});
    engine_.LoadSettings();
    // Rounded straight to float, the text lies just above the halfway point and would give 1 +
    // 2^-23, so this result tells the two routes apart.
    EXPECT_EQ(engine_.settings.x1, 1.0f);
}

TEST_F(LoadSettingsTest, OverflowEndsTheCommandWithEarlierFieldsStored) {
    engine_.LoadSettings();
    const ModelSettings before = engine_.settings;
    log_.lines.clear();
    // 1e39 is above the float maximum of about 3.4e38. The values are stored in the order x1, f0,
    // Ku, Kf, part, so a fault at Ku keeps the new x1 and f0 and leaves the other three as they
    // were. A failed reading is not rolled back.
    WriteWorkedSettingsWith({"x1=3", "f0=4", "Ku=1e39", "Kf=5", "part=0.2"});
    EXPECT_EQ(FaultOf([&] { engine_.LoadSettings(); }), "Floating point overflow");
    EXPECT_TRUE(log_.lines.empty());
    EXPECT_EQ(engine_.settings.x1, 3.0f);
    EXPECT_EQ(engine_.settings.f0, 4.0f);
    EXPECT_EQ(engine_.settings.Ku, before.Ku);
    EXPECT_EQ(engine_.settings.Kf, before.Kf);
    EXPECT_EQ(engine_.settings.part, before.part);
}

TEST_F(LoadSettingsTest, ZeroFactorDividesByZeroBeforeTheEcho) {
    engine_.LoadSettings();
    log_.lines.clear();
    // tfinite is there to show the order: its 7 is stored although the division by factor then
    // fails.
    WriteWorkedSettingsWith({"factor=0", "tfinite=7"});
    EXPECT_EQ(FaultOf([&] { engine_.LoadSettings(); }), "Floating point division by zero");
    EXPECT_TRUE(log_.lines.empty());
    EXPECT_EQ(engine_.settings.factor, 0);
    EXPECT_EQ(engine_.settings.tfinite, 7.0f);
    EXPECT_EQ(engine_.settings.dt, 0.005f);  // the old step stays

    // 0 / 0 is an invalid operation, not a division by zero, so the message differs from the case
    // above, where part is 0.05.
    WriteWorkedSettingsWith({"factor=0", "part=0"});
    EXPECT_EQ(FaultOf([&] { engine_.LoadSettings(); }), "Invalid floating point operation");
}

TEST_F(LoadSettingsTest, ReadsTheUsersDecimalSeparator) {
    // Copied into a string because a later setlocale call may overwrite the text the pointer
    // refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "ru_RU.UTF-8"), nullptr)
        << "the ru_RU.UTF-8 locale is missing: run scripts/install-deps";
    // The engine is told its separator here. The C locale is switched too, so that the echo has to
    // print its points under a locale that writes commas.
    engine_.SetDecimalSeparator(",");
    WriteWorkedSettingsWith({"part=0,05", "a2=0.2"});
    engine_.LoadSettings();
    // Put back ahead of the checks, since the locale belongs to the whole process and later tests
    // would inherit it.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(engine_.settings.part, 0.05f);
    EXPECT_EQ(engine_.settings.a2, 0.1f);  // "0.2" is no number here: the default
    // a1 is 0.100 although the test did not change it: the worked file's 0.5 has a point and is no
    // number under a comma. Whole values such as 1000 read as before.
    EXPECT_EQ(log_.lines.at(1),
              "x1=1.000 f0=0.000 Ku=1.000 Kf=0.000 part=0.050 u0=1000.000 a2=0.100 a1=0.100");
}

struct WarningCase {
    const char* name;
    const char* separator;
    std::vector<std::string_view> changes;
    Lines warnings;  // "[section] key = text -> default"
};

TEST_F(LoadSettingsTest, TellsTheWarningHandlerWhatItLetPass) {
    // Warnings are listed in reading order. Under the comma the worked file's own a1 and alfastep
    // warn beside the changed part, while a2=0,1 reads well. Quotes are taken off before the
    // check: \"\" leaves nothing and passes silently, \" \" leaves one blank, which is text but no
    // number.
    const WarningCase cases[] = {
        {"every value a number", ".", {}, {}},
        {"empty values are left out, not wrong", ".", {"Ku=", "factor=\"\""}, {}},
        {"words and an integer with a fraction",
         ".",
         {"Ku=one", "tfinite=12.5"},
         {"[Data] Ku = one -> 0.1", "[Model] tfinite = 12.5 -> 10"}},
        {"a point under a comma locale",
         ",",
         {"part=0.05", "a2=0,1"},
         {"[Data] part = 0.05 -> 0.1", "[L1P] a1 = 0.5 -> 0.1", "[alfa] alfastep = 0.5 -> 0.1"}},
        {"quoted blanks", ".", {"u0=\" \""}, {"[Data] u0 =   -> 0.1"}},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWorkedSettingsWith(c.changes);
        Lines warnings;
        engine_.SetDecimalSeparator(c.separator);
        // The handler refers to this pass's list, so it is set anew before the reading.
        engine_.SetSettingsWarningHandler([&](const SettingsWarning& warning) {
            EXPECT_EQ(warning.kind, SettingsWarning::Kind::kNotANumber);
            // The flag has to be true for the keys of [Model], factor and tfinite, and false for
            // those of other sections.
            EXPECT_EQ(warning.integer, warning.section == "Model");
            warnings.push_back("[" + warning.section + "] " + warning.key + " = " + warning.text +
                               " -> " + warning.default_text);
        });
        engine_.LoadSettings();
        EXPECT_EQ(warnings, c.warnings);
    }
}

TEST_F(LoadSettingsTest, KeepsTheWarningHandlersFlagsOutOfTheReading) {
    // The last key warns just before dt is derived and checked.
    WriteWorkedSettingsWith({"tfinite=12.5"});
    engine_.SetSettingsWarningHandler([](const SettingsWarning&) {
        // volatile keeps the compiler from working out the division itself, so 0 / 0 really runs
        // and raises the processor's invalid flag.
        volatile float zero = 0.0f;
        volatile float invalid = zero / zero;  // as a front end's own code might
        (void)invalid;
    });
    // An empty text means no fault. Had the handler's flag leaked into the check after dt, this
    // would be \"Invalid floating point operation\".
    EXPECT_EQ(FaultOf([&] { engine_.LoadSettings(); }), "");
    EXPECT_EQ(engine_.settings.dt, 0.005f);
}

TEST_F(LoadSettingsTest, WarnsOnceWhenTheFileCannotBeRead) {
    Engine engine(log_, file_.path().string() + ".missing", ".");
    std::vector<SettingsWarning> warnings;
    engine.SetSettingsWarningHandler(
        [&](const SettingsWarning& warning) { warnings.push_back(warning); });
    engine.LoadSettings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].kind, SettingsWarning::Kind::kFileNotRead);
    // The system's own text for a file that does not exist.
    EXPECT_EQ(warnings[0].reason, "No such file or directory");
    // The log says nothing more than it always has.
    EXPECT_EQ(log_.lines.size(), 4u);
}

TEST_F(LoadSettingsTest, WarnsOnceWhenTheFileHoldsNoSectionAndNoKey) {
    struct Case {
        const char* name;
        std::string text;
        bool warns;
    };

    // The texts with zero bytes give their length of 8, as a string built from the bare literal
    // would end at the first zero. A section alone counts as content even if no key in it is
    // wanted, so \"[Other]\" does not warn.
    const Case cases[] = {
        {"empty file", "", true},
        {"notes only", "; plant data to come\nx1 is the gain\n", true},
        {"UTF-32, which reads as no text at all", std::string("\0\0\xFE\xFF\0\0\0[", 8), true},
        {"a section of no key read", "[Other]\n", false},
        {"UTF-16 with its mark", std::string("\xFF\xFE[\0D\0]\0", 8), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file_.Write(c.text);
        log_.lines.clear();
        std::vector<SettingsWarning::Kind> warnings;
        engine_.SetSettingsWarningHandler(
            [&](const SettingsWarning& warning) { warnings.push_back(warning.kind); });
        engine_.LoadSettings();
        EXPECT_EQ(warnings, c.warns ? std::vector{SettingsWarning::Kind::kNoEntries}
                                    : std::vector<SettingsWarning::Kind>{});
        // The log says nothing more than it always has.
        EXPECT_EQ(log_.lines.size(), 4u);
    }
}

TEST_F(LoadSettingsTest, ReadsOverridesInPlaceOfTheFilesText) {
    // The last of a key wins; a key the file lacks is read as well; an override stays for
    // every later reading, with the file read afresh.
    engine_.SetOverrides({{"u0", "5"}, {"alfa2", "\"8\""}, {"u0", "7"}});
    engine_.LoadSettings();
    EXPECT_EQ(engine_.settings.u0, 7.0f);
    EXPECT_EQ(engine_.settings.alfa2, 8.0f);
    WriteWorkedSettingsWith({"u0=1", "a1=0.25"});
    engine_.LoadSettings();
    EXPECT_EQ(engine_.settings.u0, 7.0f);
    EXPECT_EQ(engine_.settings.a1, 0.25f);
}

TEST_F(LoadSettingsTest, TellsOfValuesCutOrGivenEmpty) {
    // What the file's rules pass over without a word: a value longer than the reader reads is
    // cut, and an override given empty hides the file's value behind the default.
    struct Case {
        const char* name;
        std::vector<std::string> changes;  // to the worked file
        std::vector<SettingOverride> overrides;
        // Both kinds of warning are written as one line of text, so a case can also check their
        // order.
        Lines warnings;  // kind, "[section] key", length or default
        float x1;
        float part;
        std::int32_t factor;
    };

    const std::string kMax = std::to_string(ProfileFile::kMaxValueLength);
    // As many zeros as are read whole, which makes a cut visible: with a 5 behind them the full
    // text would be 5, but the part that is read is still 0.
    const std::string zeros(ProfileFile::kMaxValueLength, '0');
    // The lengths leave out outer blanks and quotes: the limit is 2047, one digit more is reported
    // as 2048 and the override with 25 behind the zeros as 2049. Warnings follow the reading
    // order, not that of the overrides, so x1 comes before factor. An empty override warns if it
    // is the one that counts; an empty value in the file does not.
    const Case cases[] = {
        {"the longest value read whole", {"x1=" + zeros}, {}, {}, 0.0f, 0.05f, 10},
        {"a digit past the cut",
         {"x1=" + zeros + "5"},
         {},
         {"cut [Data] x1 2048 from the file"},
         0.0f,
         0.05f,
         10},
        {"an override past the cut",
         {},
         {{"x1", " \"" + zeros + "25\" "}},
         {"cut [Data] x1 2049 from --set"},
         0.0f,
         0.05f,
         10},
        {"an override empty", {}, {{"part", ""}}, {"empty [Data] part 0.1"}, 1.0f, 0.1f, 10},
        {"an override of blanks or empty quotes",
         {},
         {{"factor", " \t"}, {"x1", "''"}},
         {"empty [Data] x1 0.1", "empty [Model] factor 10"},
         0.1f,
         0.05f,
         10},
        {"the empty override that loses to a later one",
         {},
         {{"part", ""}, {"part", "0.2"}},
         {},
         1.0f,
         0.2f,
         10},
        {"empty in the file leaves the value out", {"part="}, {}, {}, 1.0f, 0.1f, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWorkedSettingsWith({c.changes.begin(), c.changes.end()});
        // Set even when the list is empty, or the overrides of the case before would still apply.
        engine_.SetOverrides(c.overrides);
        Lines warnings;
        engine_.SetSettingsWarningHandler([&](const SettingsWarning& warning) {
            const std::string name = "[" + warning.section + "] " + warning.key + " ";
            // The two kinds are told by different fields: a cut by the length and the source, an
            // empty override by the default that takes its place.
            if (warning.kind == SettingsWarning::Kind::kValueCut) {
                warnings.push_back("cut " + name + std::to_string(warning.length) +
                                   (warning.from_override ? " from --set" : " from the file"));
            } else {
                EXPECT_EQ(warning.kind, SettingsWarning::Kind::kEmptyOverride);
                warnings.push_back("empty " + name + warning.default_text);
            }
        });
        engine_.LoadSettings();
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(engine_.settings.x1, c.x1);
        EXPECT_EQ(engine_.settings.part, c.part);
        EXPECT_EQ(engine_.settings.factor, c.factor);
    }
}

TEST_F(LoadSettingsTest, TellsOfTheCutBeforeTheCutValueOverflows) {
    // "1", 3000 zeros and "e-3000" is 1, but cut it is 1e2046.
    WriteWorkedSettingsWith({"x1=1" + std::string(3000, '0') + "e-3000"});
    std::vector<std::size_t> lengths;
    engine_.SetSettingsWarningHandler(
        [&](const SettingsWarning& warning) { lengths.push_back(warning.length); });
    EXPECT_EQ(FaultOf([&] { engine_.LoadSettings(); }), "Floating point overflow");
    // The whole length is told, not the part read: 1 + 3000 + 6 characters. That it arrives at all
    // shows the warning came before the fault.
    EXPECT_EQ(lengths, std::vector<std::size_t>{3007});
}

TEST_F(LoadSettingsTest, NamesTheFilesKeysAsTheFileMatchesThem) {
    // Letter case and outer blanks do not matter, and the answer is the key's own spelling.
    EXPECT_EQ(SettingsKeyNamed("KU"), "Ku");
    EXPECT_EQ(SettingsKeyNamed("alfaStep"), "alfastep");
    EXPECT_EQ(SettingsKeyNamed("u0 "), "u0");
    EXPECT_EQ(SettingsKeyNamed(" \tpart\r"), "part");
    // dt is derived and never read, Data is a section, and a blank inside a name is not dropped,
    // so none of these names a key.
    EXPECT_EQ(SettingsKeyNamed("dt"), std::nullopt);
    EXPECT_EQ(SettingsKeyNamed("Data"), std::nullopt);
    EXPECT_EQ(SettingsKeyNamed("u 0"), std::nullopt);
    EXPECT_EQ(SettingsKeyNamed(" "), std::nullopt);
    EXPECT_EQ(SettingsKeyNamed("Gain_dB"), "gain_db");
    EXPECT_EQ(SettingsKeyNamed("plant_error"), "plant_error");
}

TEST_F(LoadSettingsTest, ReadsTheDesignRequirementsAsTheOtherReals) {
    struct Case {
        const char* name;
        const char* separator;
        std::string section;  // appended to the worked file
        std::vector<SettingOverride> overrides;
        // A requirement without a value means it was not given; there is no default number to fall
        // back on.
        DesignRequirements expected;
        Lines warnings;  // "key = text -> default"
    };

    // Zero and negative numbers are stored as they stand. An override that is no number still
    // hides the file's value: plant_error=20 with x set over it ends up not given.
    const Case cases[] = {
        {"no section", ".", "", {}, {}, {}},
        {"an empty section", ".", "[Margins]\n", {}, {}, {}},
        {"every key",
         ".",
         "[Margins]\ngain_db=6\nphase_deg=45\nplant_error=20\n",
         {},
         {6.0f, 45.0f, 20.0f},
         {}},
        {"one key, in other letters",
         ".",
         "[margins]\nPhase_Deg = 30.5\n",
         {},
         {{}, 30.5f, {}},
         {}},
        {"a comma under a comma locale", ",", "[Margins]\ngain_db=6,5\n", {}, {6.5f, {}, {}}, {}},
        {"a point under a comma locale",
         ",",
         "[Margins]\ngain_db=6.5\nplant_error=10\n",
         {},
         {{}, {}, 10.0f},
         {"gain_db = 6.5 -> "}},
        {"not a number",
         ".",
         "[Margins]\ngain_db=six\nphase_deg=45 deg\n",
         {},
         {},
         {"gain_db = six -> ", "phase_deg = 45 deg -> "}},
        {"empty values", ".", "[Margins]\ngain_db=\nphase_deg=\"\"\n", {}, {}, {}},
        {"zero and negative values",
         ".",
         "[Margins]\ngain_db=0\nphase_deg=-30\nplant_error=-5\n",
         {},
         {0.0f, -30.0f, -5.0f},
         {}},
        {"--set without a section",
         ".",
         "",
         {{"gain_db", "6"}, {"PHASE_DEG", "45"}},
         {6.0f, 45.0f, {}},
         {}},
        {"--set over the file's",
         ".",
         "[Margins]\ngain_db=3\nplant_error=20\n",
         {{"gain_db", "6"}, {"plant_error", "x"}},
         {6.0f, {}, {}},
         {"plant_error = x -> "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(std::string(kWorkedSettings) + c.section);
        // Requirements from an earlier reading must not linger.
        engine_.requirements = {1.0f, 1.0f, 1.0f};
        engine_.SetDecimalSeparator(c.separator);
        engine_.SetOverrides(c.overrides);
        Lines warnings;
        // Under a comma the worked file's own values warn as well.
        engine_.SetSettingsWarningHandler([&](const SettingsWarning& warning) {
            if (warning.section == "Margins") {
                // The default text is empty for a requirement, so the expected lines end right
                // after the arrow.
                warnings.push_back(warning.key + " = " + warning.text + " -> " +
                                   warning.default_text);
            }
        });
        log_.lines.clear();
        engine_.LoadSettings();
        EXPECT_EQ(engine_.requirements.gain_db, c.expected.gain_db);
        EXPECT_EQ(engine_.requirements.phase_deg, c.expected.phase_deg);
        EXPECT_EQ(engine_.requirements.plant_error, c.expected.plant_error);
        EXPECT_EQ(warnings, c.warnings);
        // Nothing of the requirements is echoed.
        EXPECT_EQ(log_.lines.size(), 4u);
        // Shows that the appended section did not disturb the worked values.
        EXPECT_EQ(engine_.settings.u0, 1000.0f);
    }
}

TEST_F(LoadSettingsTest, RequirementBeyondSinglePrecisionOverflowsAsTheOtherReals) {
    WriteSettings(std::string(kWorkedSettings) + "[Margins]\ngain_db=6\nphase_deg=1e39\n");
    EXPECT_EQ(FaultOf([&] { engine_.LoadSettings(); }), "Floating point overflow");
    // gain_db is read before phase_deg and keeps its value when 1e39 overflows, just as the
    // model's fields do.
    EXPECT_EQ(engine_.requirements.gain_db, 6.0f);
    EXPECT_TRUE(log_.lines.empty());
}

}  // namespace
}  // namespace modal::testing
