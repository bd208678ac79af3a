#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>  // mkstemps, close, getpid

#include "engine/settings/texts.h"

namespace modal::fuzzing {

/// The settings file the engine reads: one per process, rewritten for every input, removed at
/// exit. libFuzzer's forks and parallel jobs each get their own.
inline const std::filesystem::path& ScratchSettingsPath() {
    static const std::filesystem::path path = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "modal-synth-fuzz-XXXXXX.txt").string();
        const int fd = mkstemps(pattern.data(), 4);
        if (fd < 0) {
            std::perror("modal-synth fuzz: cannot create the scratch settings file");
            std::abort();
        }
        close(fd);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove(ScratchSettingsPath(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return path;
}

inline void WriteScratchSettings(std::string_view text) {
    std::ofstream(ScratchSettingsPath(), std::ios::binary | std::ios::trunc) << text;
}

/// Whether `message` is one of the texts a floating-point fault may carry.
inline bool IsFaultMessage(std::string_view message) {
    return message == texts::kInvalidFloatingPointOperation ||
           message == texts::kFloatingPointDivisionByZero ||
           message == texts::kFloatingPointOverflow;
}

/// Reports a broken expectation and stops, so that libFuzzer keeps the input as a crash.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "modal-synth fuzz: %s\n", what);
    std::abort();
}

inline void Expect(bool holds, const char* what) {
    if (!holds) {
        Fail(what);
    }
}

}  // namespace modal::fuzzing
