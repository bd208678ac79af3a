/*
 * Checks a SpoolFile, which collects appended bytes in a temporary file and gives them back by
 * offset or as a whole, and checks how it reports failures. TemporaryFolderScope points TMPDIR at
 * a chosen folder and must be in place before the SpoolFile is made; FileSizeLimit makes writes
 * fail on demand. Both change the state of the whole process and put it back in their destructors,
 * so their lifetimes must nest.
 */
#include "cli/spool_file.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace modal::cli {
namespace {

using modal::testing::TempFolder;

/// Makes the spool files of its lifetime in `folder`.
class TemporaryFolderScope {
public:
    explicit TemporaryFolderScope(const std::filesystem::path& folder) {
        // The old value is copied before setenv(), which may invalidate the pointer that getenv()
        // returned.
        if (const char* before = std::getenv("TMPDIR")) {
            before_ = before;
        }
        setenv("TMPDIR", folder.c_str(), 1);
    }

    ~TemporaryFolderScope() {
        if (before_) {
            setenv("TMPDIR", before_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

    TemporaryFolderScope(const TemporaryFolderScope&) = delete;
    TemporaryFolderScope& operator=(const TemporaryFolderScope&) = delete;

private:
    std::optional<std::string> before_;
};

/// A file-size limit of `bytes` while it lives; a write beyond it fails rather than ending the
/// process.
class FileSizeLimit {
public:
    // SIGXFSZ ends the process by default; once it is ignored, the write fails with EFBIG instead.
    explicit FileSizeLimit(rlim_t bytes) : signal_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &before_);
        // Only the soft limit is lowered. The hard limit stays, because a process without
        // privileges could not raise it again afterwards.
        const rlimit limit{bytes, before_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }

    ~FileSizeLimit() {
        // The limit goes first, so that no write can meet it with the old signal action back in
        // force.
        setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, signal_);
    }

    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before_{};
    void (*signal_)(int);
};

std::string Copied(SpoolFile& file) {
    std::string copy;
    EXPECT_TRUE(file.CopyTo([&](std::string_view bytes) {
        copy.append(bytes);
        return true;
    }));
    return copy;
}

TEST(SpoolFileTest, GivesBackWhatWasAppendedFromAnyPlace) {
    const TempFolder folder;
    const TemporaryFolderScope scope(folder.path());
    SpoolFile file;
    ASSERT_EQ(file.error(), "");
    // Pieces that straddle the writes' buffer.
    std::string all;
    for (int i = 0; i < 30'000; ++i) {
        const std::string piece = std::to_string(i) + ',';
        file.Append(piece);
        all += piece;
    }
    EXPECT_EQ(file.size(), all.size());
    // The pieces come to 168,890 bytes. Seven bytes from 65,530 end on byte 65,536, the first past
    // 64 KiB, and the last offset reads up to the very end of the data.
    for (const std::size_t offset : {std::size_t{0}, std::size_t{65'530}, all.size() - 7}) {
        std::string read(7, '\0');
        EXPECT_TRUE(file.Read(offset, read));
        EXPECT_EQ(read, all.substr(offset, 7));
    }
    EXPECT_EQ(Copied(file), all);
    // Nothing of it shows in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    file.Clear();
    EXPECT_EQ(file.size(), 0u);
    EXPECT_EQ(Copied(file), "");
    // A writer that wants a name of its own writes through Name().
    std::ofstream(file.Name(), std::ios::binary) << "written by name";
    // The temporary stream is closed at the end of its statement, so its bytes are in the file
    // before they are copied.
    EXPECT_EQ(Copied(file), "written by name");
    EXPECT_EQ(file.error(), "");
}

TEST(SpoolFileTest, NamesTheTemporaryFolderInEveryFailureAndGivesNothingBackAfterOne) {
    const TempFolder folder;

    struct Case {
        const char* name;
        std::filesystem::path folder;
        std::function<void(SpoolFile&)> use;
        const char* reason;
    };

    const std::string block(1 << 16, 'x');
    const Case cases[] = {
        {"no such folder", folder.path() / "missing", [](SpoolFile&) {},
         "No such file or directory"},
        {"more than a file may hold", folder.path(),
         [&](SpoolFile& file) {
             // The limit equals one block, so the four blocks, 262,144 bytes, cannot fit. It ends
             // with this function, and the checks after it show that the failure lasts.
             const FileSizeLimit limit(1 << 16);
             for (int i = 0; i < 4; ++i) {
                 file.Append(block);
             }
             std::string read(1, '\0');
             file.Read(0, read);  // the last bytes are written before anything is read
         },
         "File too large"},
        {"reading past what was appended", folder.path(),
         [](SpoolFile& file) {
             file.Append("12345");
             std::string read(3, '\0');
             // Bytes 4 to 6 are asked for and only byte 4 exists: a short read counts as a
             // failure.
             EXPECT_FALSE(file.Read(4, read));
         },
         "Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TemporaryFolderScope scope(c.folder);
        SpoolFile file;
        c.use(file);
        EXPECT_EQ(file.error(),
                  std::string(c.reason) + " (in the temporary folder " + c.folder.string() + ")");
        // Offset 0 is a valid place after the short read, so only the remembered error can make
        // this fail.
        std::string read(1, '\0');
        EXPECT_FALSE(file.Read(0, read));
        EXPECT_FALSE(file.CopyTo([](std::string_view) { return true; }));
    }
}

}  // namespace
}  // namespace modal::cli
