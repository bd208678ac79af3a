// Outputs written as the shell's `>` writes them: only where the user may write, through links,
// and with the temporary folder named when it fails them.
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>  // setgroups
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/cli_fixture.h"
#include "tests/support/temp_folder.h"

namespace modal::testing {
namespace {

/// An ordinary user for tests run as root, who may write any folder.
constexpr uid_t kNobody = 65534;

/// Runs the program with `arguments` and only `environment` (and LC_ALL=C.UTF-8), after
/// `prepare` has set up its process; false from `prepare` fails the run with 126.
ProcessResult RunPrepared(std::vector<std::string> arguments, const std::function<bool()>& prepare,
                          std::vector<std::string> environment = {}) {
    // Both files exist before the fork, so parent and child know the same paths: the child writes
    // them as its streams and the parent reads them back once it has ended.
    const TempFile out;
    const TempFile err;
    // The program's path goes in front as argv[0]. Inserting may move the strings, so it has to
    // happen before their addresses are collected below.
    arguments.insert(arguments.begin(), MODAL_CLI_PATH);
    std::vector<char*> argv;
    // Taken by reference, since argv points into the strings themselves; a copy would leave
    // dangling pointers. From here on `arguments` must not change.
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // Added before the pointers are collected, as growing the vector may move its entries. execve
    // passes this list instead of the test's own environment, so a TMPDIR or locale of whoever
    // runs the tests has no effect.
    environment.emplace_back("LC_ALL=C.UTF-8");
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // The lists are built before the fork, so the child has little left to do but redirect,
    // prepare and exec.
    const pid_t pid = fork();
    if (pid == 0) {
        // Opened before `prepare`, because a descriptor stays usable after the process gives up
        // root, while opening these files as nobody might be refused. Without O_CREAT, since they
        // already exist.
        dup2(open(out.path().c_str(), O_WRONLY | O_TRUNC), STDOUT_FILENO);
        dup2(open(err.path().c_str(), O_WRONLY | O_TRUNC), STDERR_FILENO);
        // _exit ends the child on the spot: returning would carry on with the tests in a second
        // process, and exit would run handlers and flush buffers copied from the parent.
        if (!prepare()) {
            _exit(126);
        }
        execve(MODAL_CLI_PATH, argv.data(), envp.data());
        // Reached only when execve failed, as it does not return on success; 127 keeps that apart
        // from the 126 of a failed `prepare`.
        _exit(127);
    }
    ProcessResult result;
    // The output is read only after the child has ended; earlier it could be cut short.
    result.status = Wait(pid);
    result.out = out.Read();
    result.err = err.Read();
    return result;
}

/// Runs the program as an ordinary user: as nobody when this process is root, else as itself.
ProcessResult RunAsUser(std::vector<std::string> arguments) {
    // Runs in the child, so the test process keeps its rights. The order matters: once setuid has
    // given up root, the process may no longer change its groups, so supplementary groups and
    // group go first. Any failing step makes the whole false, and the run ends with 126 instead of
    // going on as root.
    return RunPrepared(std::move(arguments), [] {
        return geteuid() != 0 ||
               (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0);
    });
}

// Reads the bytes as they are. A file that cannot be opened gives an empty string, not an error,
// so a comparison with expected text fails on it.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// A file with `text` that the user running the program may (or may not) write.
void MakeFile(const std::filesystem::path& path, std::string_view text, bool writable) {
    // The unnamed stream closes at the end of this statement, so the text is on file before owner
    // and mode change. An older file of that name is emptied first.
    std::ofstream(path, std::ios::binary) << text;
    if (geteuid() == 0) {
        // As root the owner decides: with mode 0644 nobody may write a file of its own but only
        // read one of root's. A failed assertion leaves this function only, and the calling test
        // goes on.
        ASSERT_EQ(chown(path.c_str(), writable ? kNobody : 0, writable ? kNobody : 0), 0);
        std::filesystem::permissions(path, std::filesystem::perms(0644));
    } else {
        // The user owns the file either way, so here the write bit decides. It stays readable in
        // both cases, which the settings files need.
        std::filesystem::permissions(path, std::filesystem::perms(writable ? 0644 : 0444));
    }
}

TEST(OutputFileTest, WritesAFileInPlaceWhereItsFolderTakesNoNewFile) {
    const TempFolder folder;
    // When the program runs as nobody it has to pass through this folder to reach the settings and
    // `ro`, which takes the execute bit for others.
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    const std::filesystem::path settings = folder.path() / "settings.txt";
    MakeFile(settings, kWorkedSettings, false);
    const std::filesystem::path ro = folder.path() / "ro";
    std::filesystem::create_directory(ro);
    // Longer than the new points: what is left of it would show.
    MakeFile(ro / "out.csv", std::string(4096, 'x'), true);
    // Both files have to be made before the folder's mode changes below: at 0555 an ordinary owner
    // could add nothing to it.
    MakeFile(ro / "locked.csv", "an older sweep's points\n", false);
    // A folder root owns is out of nobody's reach; anyone else's own folder is made read-only.
    std::filesystem::permissions(ro, std::filesystem::perms(geteuid() == 0 ? 0755 : 0555));
    const std::string in_ro = ro.string() + "/";
    // One reason with two outcomes: for a file that can be written in place it ends a warning, for
    // a new file it ends the error.
    const std::string folder_refuses =
        "the folder " + ro.string() + " takes no new file (Permission denied)";

    // `file` is a name inside `ro`, and `err` is all of standard error, so an extra line fails the
    // case too.
    struct Case {
        const char* name;
        std::string file;
        int status;
        std::string err;
    };

    // Writing an existing file takes permission on the file, while adding a name takes permission
    // on the folder. So out.csv succeeds with a warning, locked.csv fails for its own mode, and
    // new.csv fails for the folder's.
    const Case cases[] = {
        {"a writable file", "out.csv", 0,
         kWorkedEnding + "modal-synth-cli: warning: " + in_ro +
             "out.csv could not be replaced whole, so it was written in place: " + folder_refuses +
             "\n"},
        {"a file that is not writable", "locked.csv", 1,
         "Cannot write " + in_ro + "locked.csv: Permission denied\n"},
        {"a new file", "new.csv", 1, "Cannot write " + in_ro + "new.csv: " + folder_refuses + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult result =
            RunAsUser({"sweep", "--settings", settings.string(), "--csv", in_ro + c.file});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        // Refused at once, or written whole.
        EXPECT_EQ(result.out.empty(), c.status != 0);
    }
    // The old 4096 x's make the check of the ending count: if the file were overwritten but not
    // shortened, they would follow the row of 7 and ends_with would fail.
    const std::string points = ReadFile(ro / "out.csv");
    EXPECT_TRUE(points.starts_with("alfa,e,umax,u0\n1,3.05572939,0.265934616,1000\n")) << points;
    EXPECT_TRUE(points.ends_with("\n7,1.16354513,125.13372,1000\n")) << points;
    EXPECT_EQ(ReadFile(ro / "locked.csv"), "an older sweep's points\n");
    // The owner needs the write bit back before the files in this folder can be removed again.
    std::filesystem::permissions(ro, std::filesystem::perms(0755));
    // The two are out.csv and locked.csv: neither new.csv nor a half-made file was left. The empty
    // braces stand for the end iterator.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ro), {}), 2);
}

// An ordinary user owns both the folder and the 0444 file, so renaming a new file over the old one
// would succeed without asking its mode. These cases hold the program to the permission of the
// file itself, as opening it for writing would.
TEST(OutputFileTest, RefusesAFileTheUserMayNotWriteWhateverItsFolderAllows) {
    const TempFolder folder;
    // Anyone may make and remove files here: only the file itself can refuse.
    std::filesystem::permissions(folder.path(), std::filesystem::perms(01777));
    const std::filesystem::path settings = folder.path() / "settings.txt";
    MakeFile(settings, kWorkedSettings, false);

    struct Case {
        const char* name;
        std::vector<std::string> arguments;  // the output's path follows
        const char* file;
    };

    // Points, report and picture are each tried, so that no kind of output escapes the check.
    const Case cases[] = {
        {"run's points", {"run", "--settings", settings.string(), "--csv"}, "keep.csv"},
        {"a sweep's report", {"sweep", "--settings", settings.string(), "--json"}, "keep.json"},
        {"a picture", {"sweep", "--settings", settings.string(), "--png"}, "keep.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = folder.path() / c.file;
        MakeFile(file, "an older result\n", false);
        // Taken from the file, as it depends on who runs the test: 0644 under root, 0444
        // otherwise.
        const auto mode_before = std::filesystem::status(file).permissions();
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back(file.string());
        // The `run` command takes a value after its options, so its line becomes: run --settings S
        // --csv F 5. It can be added only once the path has followed its option.
        if (arguments.front() == "run") {
            arguments.emplace_back("5");
        }
        const ProcessResult result = RunAsUser(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "Cannot write " + file.string() + ": Permission denied\n");
        EXPECT_EQ(result.out, "");  // told before anything runs
        EXPECT_EQ(ReadFile(file), "an older result\n");
        EXPECT_EQ(std::filesystem::status(file).permissions(), mode_before);
    }
    // The list is exact, so a file staged under any other name and left behind would fail it.
    EXPECT_EQ(folder.Names(),
              (std::vector<std::string>{"keep.csv", "keep.json", "keep.png", "settings.txt"}));
}

TEST(OutputFileTest, RootWritesAFileNobodyElseMay) {
    // Skipping returns from the test at once. For an ordinary user the 0444 file would rightly be
    // refused, as the test above expects.
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root may write a file without write permission";
    }
    const TempFolder folder;
    const TempFile settings(kWorkedSettings);
    const std::filesystem::path file = folder.path() / "keep.json";
    std::ofstream(file) << "an older result\n";
    std::filesystem::permissions(file, std::filesystem::perms(0444));
    // A `prepare` that does nothing keeps the program root; RunAsUser would turn it into nobody.
    const ProcessResult result = RunPrepared(
        {"params", "--settings", settings.path().string(), "--json", file.string(), "5"},
        [] { return true; });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(ReadFile(file).starts_with("{\"command\":\"params\",")) << ReadFile(file);
    // New contents must not bring a new mode: a file put in the old one's place has to take over
    // its 0444.
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0444));
}

// Each test gets a fixture object of its own, and with it a fresh folder, so links made by one
// test cannot meet those of another.
class OutputLinksTest : public CliFixture {
protected:
    std::filesystem::path Path(const std::string& name) const { return folder_.path() / name; }

    TempFolder folder_;
};

TEST_F(OutputLinksTest, WritesThroughLinksAsTheShellDoes) {
    std::filesystem::create_directory(Path("sub"));
    std::ofstream(Path("old.json")) << "an older result\n";
    std::ofstream(Path("hard.json")) << "an older result\n";
    // Two names for one file. Renaming a new file over hard.json would leave other-name.json with
    // the old contents, hence the write in place and its warning.
    std::filesystem::create_hard_link(Path("hard.json"), Path("sub/other-name.json"));
    // The target does not exist yet; writing through the link has to create new.json and not
    // replace the link.
    std::filesystem::create_symlink(Path("new.json"), Path("dangling.json"));
    // A relative target counts from the link's own folder: sub/../relative-new.json is
    // relative-new.json at the top. Taken from the working directory it would land elsewhere.
    std::filesystem::create_symlink("../relative-new.json", Path("sub/relative.json"));
    std::filesystem::create_symlink("old.json", Path("first.json"));
    // Two steps to the file: chain.json leads to first.json, and that to old.json.
    std::filesystem::create_symlink(Path("first.json"), Path("chain.json"));
    // Each of the pair points to the other, so following them never reaches a file and the system
    // gives up with an error.
    std::filesystem::create_symlink("round-b.json", Path("round-a.json"));
    std::filesystem::create_symlink("round-a.json", Path("round-b.json"));

    // An empty `written` marks the case that must fail: status 1 is expected for it, and 0 for the
    // others.
    struct Case {
        const char* name;
        const char* output;
        std::vector<const char*> written;  // every name that shows the new report
        std::string err;
    };

    const Case cases[] = {
        {"a dangling link makes its file", "dangling.json", {"dangling.json", "new.json"}, ""},
        {"a relative dangling link, from its own folder",
         "sub/relative.json",
         {"sub/relative.json", "relative-new.json"},
         ""},
        {"a chain of links", "chain.json", {"chain.json", "first.json", "old.json"}, ""},
        {"a hard link",
         "hard.json",
         {"hard.json", "sub/other-name.json"},
         "modal-synth-cli: warning: " + Path("hard.json").string() +
             " could not be replaced whole, so it was written in place: its other names (hard "
             "links) would have kept the old contents\n"},
        {"links that go round",
         "round-a.json",
         {},
         "Cannot write " + Path("round-a.json").string() + ": Too many levels of symbolic links\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult result =
            Run({"params", "--settings", settings_.path(), "--json", Path(c.output), "5"});
        EXPECT_EQ(result.status, c.written.empty() ? 1 : 0);
        EXPECT_EQ(result.err, c.err);
        for (const char* name : c.written) {
            EXPECT_TRUE(ReadFile(Path(name)).starts_with("{\"command\":\"params\",")) << name;
        }
    }
    // The links are links still, and no name split from its file.
    for (const char* link : {"dangling.json", "sub/relative.json", "chain.json", "first.json"}) {
        // is_symlink looks at the name itself without following it. A file renamed over the link
        // would show as a regular file here.
        EXPECT_TRUE(std::filesystem::is_symlink(Path(link))) << link;
    }
    // True only while both names lead to the same file; equal contents in two files would not do.
    EXPECT_TRUE(std::filesystem::equivalent(Path("hard.json"), Path("sub/other-name.json")));
    // Beyond what the test set up, only new.json and relative-new.json may appear, the targets of
    // the two dangling links.
    EXPECT_EQ(folder_.Names(),
              (std::vector<std::string>{"chain.json", "dangling.json", "first.json", "hard.json",
                                        "new.json", "old.json", "relative-new.json", "round-a.json",
                                        "round-b.json", "sub"}));
}

// The folder for temporary files lies inside the one for outputs, so a single listing shows what
// was left in either.
class TemporaryFolderTest : public CliFixture {
protected:
    TemporaryFolderTest() { std::filesystem::create_directory(temporary_); }

    TempFolder folder_;
    // Declared after folder_, from which it is built: members are initialised in that order, and
    // the constructor's body then finds both ready.
    const std::filesystem::path temporary_ = folder_.path() / "tmp";
};

TEST_F(TemporaryFolderTest, NamesItWhenTheSweepsPointsCannotBeKeptThere) {
    // Some 6000 points a series, 20 bytes each for the picture and over 60 for the report: more
    // than the limit lets a file of them hold, while the log and the report's head would fit.
    // Past where the loop turns unstable, each point's margins cost next to nothing.
    settings_.Write(
        WorkedSettingsWith({"alfa1=6.95", "alfa2=8.5", "alfastep=0.00025", "tfinite=1"}));
    // The range 6.95 to 8.5 in steps of 0.00025 is 6200 steps. At 20 bytes a point that makes some
    // 124000 bytes for the picture, and at 60 some 372000 for the report, both over the limit of
    // 65536.
    for (const char* option : {"--png", "--json"}) {
        SCOPED_TRACE(option);
        const std::string output = (folder_.path() / "o").string();
        const ProcessResult result =
            RunPrepared({"sweep", "--settings", settings_.path().string(), option, output},
                        [] {
                            // The limit outlives execve and holds for each file the program
                            // writes, its log included. A write past it raises SIGXFSZ, which
                            // kills by default, so the expected message needs a program that
                            // survives the signal and sees the error.
                            const rlimit limit{64 * 1024, 64 * 1024};
                            return setrlimit(RLIMIT_FSIZE, &limit) == 0;
                        },
                        {"TMPDIR=" + temporary_.string()});
        EXPECT_EQ(result.status, 1);
        // The sweep's closing line comes first: the calculation went through, and only keeping its
        // points failed. The message names both the output asked for and the folder that ran out.
        EXPECT_EQ(result.err, "развертка пройдена до alfa2=8.500: расчетов 6204\nCannot write " +
                                  output + ": File too large (in the temporary folder " +
                                  temporary_.string() + ")\n");
        EXPECT_NE(result.out.find("Для оптимальной степени устойчивости"), std::string::npos)
            << result.out;
        // Neither the output `o` nor a part of it may exist, and the temporary folder is emptied
        // even on failure.
        EXPECT_EQ(folder_.Names(), std::vector<std::string>{"tmp"});
        EXPECT_TRUE(std::filesystem::is_empty(temporary_));
    }
}

#ifdef MODAL_HAS_PICTURE_MODULE
TEST_F(TemporaryFolderTest, LeavesNoRuntimeFolderOfTheDrawingThere) {
    const std::string settings = settings_.path().string();
    // Both commands draw to this path, the second over the picture of the first.
    const std::string picture = (folder_.path() / "o.png").string();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"sweep", "--settings", settings, "--png", picture},
          std::vector<std::string>{"run", "--settings", settings, "--png", picture, "5"}}) {
        SCOPED_TRACE(arguments.front());
        // No desktop session: no runtime folder is named.
        const ProcessResult result =
            RunPrepared(arguments, [] { return true; }, {"TMPDIR=" + temporary_.string()});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, arguments.front() == "sweep" ? kWorkedEnding : "");
        // Whatever the drawing keeps in TMPDIR while it works has to be gone when the program
        // ends.
        EXPECT_TRUE(std::filesystem::is_empty(temporary_));
        EXPECT_TRUE(std::filesystem::is_regular_file(picture));
    }
}
#endif

}  // namespace
}  // namespace modal::testing
