/*
 * Checks when two paths count as one file, and which outputs are refused because of it. The
 * fixture builds a folder of real files and links, and the tables pass pairs of spellings to
 * NameSameFile or sets of outputs to CheckOutputs, whose answer is the refusal's text, empty when
 * the outputs may be written. The paths go in unresolved, since telling spellings apart is the
 * point of the tests. One test changes the process's current folder and has to put it back before
 * it ends.
 */
#include "cli/output_checks.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace modal::cli {
namespace {

using modal::testing::TempFolder;

/// A folder with a settings file, another file, links of both kinds to the settings file, a
/// subfolder, a link to that subfolder and links to a file not made yet.
class OutputChecksTest : public ::testing::Test {
protected:
    OutputChecksTest() {
        std::ofstream(Path("settings.txt")) << "[Data]\n";
        std::ofstream(Path("other.txt")) << "[Data]\n";
        std::filesystem::create_symlink(Path("settings.txt"), Path("link.txt"));
        // A hard link needs its file to exist, so this comes after settings.txt is written; a
        // symbolic link may be made before its target.
        std::filesystem::create_hard_link(Path("settings.txt"), Path("hard.txt"));
        std::filesystem::create_directory(Path("sub"));
        std::filesystem::create_directory_symlink(Path("sub"), Path("sub-link"));
        // Links to files that writing them would make.
        std::filesystem::create_symlink(Path("missing.txt"), Path("dangling.txt"));
        // The target is read from the link's own folder, so from sub/ it leads to missing.txt in
        // the main folder, the same file that dangling.txt names.
        std::filesystem::create_symlink("../missing.txt", Path("sub/relative-dangling.txt"));
    }

    /// `name` in the folder, spelled as given ("sub/../x" stays so).
    std::filesystem::path Path(const std::string& name) const {
        return folder_.path().string() + "/" + name;
    }

    TempFolder folder_;
};

// Each row is asked in the order given; a few pairs appear both ways round, to show that the order
// does not matter.
TEST_F(OutputChecksTest, NameSameFileFollowsLinksAndSpellings) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };

    // Covers existing files through links and spellings, then missing ones, where at most the
    // folder part can be looked up: sub/missing.txt and sub-link/missing.txt agree because
    // sub-link leads to sub.
    const Case cases[] = {
        {"settings.txt", "settings.txt", true},
        {"settings.txt", "./settings.txt", true},
        {"settings.txt", "sub/../settings.txt", true},
        {"settings.txt", "link.txt", true},
        {"link.txt", "settings.txt", true},
        {"settings.txt", "hard.txt", true},
        {"link.txt", "hard.txt", true},
        {"settings.txt", "other.txt", false},
        {"settings.txt", "sub", false},
        {"sub", "sub-link", true},
        // Files that do not exist yet, as outputs often do, compare by their normal path.
        {"missing.txt", "missing.txt", true},
        {"missing.txt", "sub/../missing.txt", true},
        {"sub/missing.txt", "sub-link/missing.txt", true},
        {"missing/deeper.txt", "missing/./deeper.txt", true},
        {"missing.txt", "other-missing.txt", false},
        {"missing.txt", "sub/missing.txt", false},
        {"settings.txt", "missing.txt", false},
        {"missing.txt", "settings.txt", false},
        {"dangling.txt", "missing.txt", true},
        {"sub/relative-dangling.txt", "dangling.txt", true},
        {"dangling.txt", "other-missing.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " ~ " + c.b);
        EXPECT_EQ(NameSameFile(Path(c.a), Path(c.b)), c.same);
    }
}

// A bare name such as "new" has no folder part to look up, and has to equal both "./new" and its
// full path once the current folder is put before it.
TEST_F(OutputChecksTest, NameSameFileMakesRelativePathsAbsoluteFirst) {
    struct Case {
        std::string a;
        std::string b;
        bool same;
    };

    // Nothing of "new" or "new-folder" exists yet.
    const Case cases[] = {
        {"new", "./new", true},
        {"new", "sub/../new", true},
        {"new-folder/new", "./new-folder/./new", true},
        {"new", Path("new").string(), true},
        {"new", "./other", false},
        {"settings.txt", "./link.txt", true},
    };
    // The current folder belongs to the whole process, so it is kept here and restored at the end;
    // otherwise later tests would start in this test's folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " ~ " + c.b);
        EXPECT_EQ(NameSameFile(c.a, c.b), c.same);
    }
    Options options;
    options.command = "sweep";
    options.csv = "o";
    options.json = "./o";
    // The message quotes the second output as it was given, "./o", and not the absolute path used
    // for comparing.
    EXPECT_EQ(CheckOutputs(options, "settings.txt"), "--csv and --json name the same file ./o");
    std::filesystem::current_path(previous);
}

// Two spellings of one device match, while two different devices do not, though both lie in the
// same folder.
TEST_F(OutputChecksTest, NameSameFileKnowsADeviceByItsInode) {
    EXPECT_TRUE(NameSameFile("/dev/null", "/dev/../dev/null"));
    EXPECT_FALSE(NameSameFile("/dev/null", "/dev/zero"));
}

TEST_F(OutputChecksTest, RefusesOutputsOverTheSettingsFileOrOneAnother) {
    struct Case {
        const char* name;
        const char* csv;  // nullptr: the option is not given
        const char* png;
        const char* json;
        std::string refusal;  // "" when the outputs may be written
    };

    // Built the same way as Path() builds its results, so that the expected messages hold the very
    // spelling the check was given.
    const std::string dir = folder_.path().string() + "/";
    const Case cases[] = {
        {"no outputs", nullptr, nullptr, nullptr, ""},
        {"three files of their own", "p.csv", "c.png", "r.json", ""},
        {"points over the settings", "settings.txt", nullptr, nullptr,
         "--csv " + dir + "settings.txt names the settings file; it is not overwritten"},
        {"a picture through a symbolic link", nullptr, "link.txt", nullptr,
         "--png " + dir + "link.txt names the settings file; it is not overwritten"},
        {"a report through a hard link", nullptr, nullptr, "hard.txt",
         "--json " + dir + "hard.txt names the settings file; it is not overwritten"},
        {"the settings come before the outputs' clash", "out", "settings.txt", "out",
         "--png " + dir + "settings.txt names the settings file; it is not overwritten"},
        {"points and report into one new file", "out", nullptr, "sub/../out",
         "--csv and --json name the same file " + dir + "sub/../out"},
        {"picture and report into one file", "p.csv", "other.txt", "./other.txt",
         "--png and --json name the same file " + dir + "./other.txt"},
        {"the first clash is told", "out", "sub-link/../out", "out",
         "--csv and --png name the same file " + dir + "sub-link/../out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.command = "sweep";
        // An option left out stays as Options sets it by default, which differs from passing an
        // empty path.
        if (c.csv != nullptr) {
            options.csv = Path(c.csv);
        }
        if (c.png != nullptr) {
            options.png = Path(c.png);
        }
        if (c.json != nullptr) {
            options.json = Path(c.json);
        }
        // Where several refusals apply, the table fixes which is told: an output over the settings
        // file comes before a clash between outputs, and among three equal outputs the pair --csv
        // and --png comes first.
        EXPECT_EQ(CheckOutputs(options, Path("settings.txt")), c.refusal);
    }
}

// Three equal paths would be refused for an ordinary file, as the table above shows; a device
// keeps no contents that one output could overwrite for another.
TEST_F(OutputChecksTest, LetsOutputsShareADevice) {
    Options options;
    options.command = "sweep";
    options.csv = "/dev/null";
    options.png = "/dev/null";
    options.json = "/dev/null";
    EXPECT_EQ(CheckOutputs(options, Path("settings.txt")), "");
}

}  // namespace
}  // namespace modal::cli
