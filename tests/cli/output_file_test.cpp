// Outputs in a folder the user may not write: the file itself may still be.
#include <filesystem>
#include <fstream>
#include <grp.h>  // setgroups
#include <string>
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

/// Runs the program as an ordinary user: as nobody when this process is root, else as itself.
ProcessResult RunAsUser(std::vector<std::string> arguments) {
    const TempFile out;
    const TempFile err;
    arguments.insert(arguments.begin(), MODAL_CLI_PATH);
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::string locale = "LC_ALL=C.UTF-8";
    char* envp[] = {locale.data(), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(open(out.path().c_str(), O_WRONLY | O_TRUNC), STDOUT_FILENO);
        dup2(open(err.path().c_str(), O_WRONLY | O_TRUNC), STDERR_FILENO);
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            _exit(126);
        }
        execve(MODAL_CLI_PATH, argv.data(), envp);
        _exit(127);
    }
    ProcessResult result;
    result.status = Wait(pid);
    result.out = out.Read();
    result.err = err.Read();
    return result;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// A file with `text` that the user running the program may (or may not) write.
void MakeFile(const std::filesystem::path& path, std::string_view text, bool writable) {
    std::ofstream(path, std::ios::binary) << text;
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path.c_str(), writable ? kNobody : 0, writable ? kNobody : 0), 0);
        std::filesystem::permissions(path, std::filesystem::perms(0644));
    } else {
        std::filesystem::permissions(path, std::filesystem::perms(writable ? 0644 : 0444));
    }
}

TEST(OutputFileTest, WritesAFileInPlaceWhereItsFolderTakesNoNewFile) {
    const TempFolder folder;
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
    const std::filesystem::path settings = folder.path() / "settings.txt";
    MakeFile(settings, kWorkedSettings, false);
    const std::filesystem::path ro = folder.path() / "ro";
    std::filesystem::create_directory(ro);
    // Longer than the new points: what is left of it would show.
    MakeFile(ro / "out.csv", std::string(4096, 'x'), true);
    MakeFile(ro / "locked.csv", "an older sweep's points\n", false);
    // A folder root owns is out of nobody's reach; anyone else's own folder is made read-only.
    std::filesystem::permissions(ro, std::filesystem::perms(geteuid() == 0 ? 0755 : 0555));
    const std::string in_ro = ro.string() + "/";
    const std::string folder_refuses =
        "the folder " + ro.string() + " takes no new file (Permission denied)";

    struct Case {
        const char* name;
        std::string file;
        int status;
        std::string err;
    };

    const Case cases[] = {
        {"a writable file", "out.csv", 0,
         "modal-synth-cli: warning: " + in_ro +
             "out.csv could not be replaced whole, so it was written in place: " + folder_refuses +
             "\n"},
        {"a file that is not writable", "locked.csv", 1,
         "Cannot write " + in_ro + "locked.csv: Permission denied, and " + folder_refuses + "\n"},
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
    const std::string points = ReadFile(ro / "out.csv");
    EXPECT_TRUE(points.starts_with("alfa,e,umax,u0\n1,3.05572939,0.265934616,1000\n")) << points;
    EXPECT_TRUE(points.ends_with("\n7,1.16354513,125.13372,1000\n")) << points;
    EXPECT_EQ(ReadFile(ro / "locked.csv"), "an older sweep's points\n");
    std::filesystem::permissions(ro, std::filesystem::perms(0755));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ro), {}), 2);
}

}  // namespace
}  // namespace modal::testing
