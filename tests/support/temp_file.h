#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>  // mkstemps

namespace modal::testing {

/// A file with the given text in the temporary folder, removed when the object goes.
class TempFile {
public:
    explicit TempFile(std::string_view text = {}, std::string_view suffix = ".txt") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "modal-synth-test-XXXXXX").string();
        pattern += suffix;
        const int fd = mkstemps(pattern.data(), static_cast<int>(suffix.size()));
        if (fd < 0) {
            throw std::runtime_error("cannot create a temporary file");
        }
        close(fd);
        path_ = pattern;
        Write(text);
    }

    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void Write(std::string_view text) const {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
    }

    std::string Read() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

/// The settings of the worked example: a plant with Ku = 1, a2 = 0.1, a1 = 0.5, sampled every
/// 0.05 s with ten integration steps per period over 10 s, swept from 1 towards 10 by 0.5.
inline constexpr std::string_view kWorkedSettings =
    "[Data]\nx1=1\nf0=0\nKu=1\nKf=0\npart=0.05\nu0=1000\n"
    "[L1P]\na2=0.1\na1=0.5\n"
    "[alfa]\nalfa1=1\nalfa2=10\nalfastep=0.5\n"
    "[Model]\nfactor=10\ntfinite=10\n";

}  // namespace modal::testing
