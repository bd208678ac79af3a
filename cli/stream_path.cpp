#include "stream_path.h"

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace modal::cli {
namespace {

/// N of "N" (digits only).
std::optional<int> Number(std::string_view text) {
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

/// The descriptor of an absolute, normal path, by its spelling alone.
std::optional<int> ByName(const std::string& path) {
    if (path == "/dev/stdin") {
        return 0;
    }
    if (path == "/dev/stdout") {
        return 1;
    }
    if (path == "/dev/stderr") {
        return 2;
    }
    const std::string own = "/proc/" + std::to_string(getpid()) + "/fd/";
    for (const std::string_view folder :
         {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
          std::string_view("/proc/thread-self/fd/"), std::string_view(own)}) {
        if (path.starts_with(folder)) {
            return Number(std::string_view(path).substr(folder.size()));
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> StreamDescriptor(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path current = std::filesystem::absolute(path, error).lexically_normal();
    if (error) {
        return std::nullopt;
    }
    // A link of the user's to /dev/stdout counts too; a handful of links is plenty.
    for (int links = 0; links < 16; ++links) {
        if (const std::optional<int> fd = ByName(current.string())) {
            return fd;
        }
        const std::filesystem::path target = std::filesystem::read_symlink(current, error);
        if (error) {
            return std::nullopt;
        }
        current = (current.parent_path() / target).lexically_normal();
    }
    return std::nullopt;
}

std::filesystem::path ThroughLinks(const std::filesystem::path& path) {
    // As many links as the kernel follows before it gives up with ELOOP.
    constexpr int kMostLinks = 40;
    std::filesystem::path current = path;
    for (int links = 0; links <= kMostLinks; ++links) {
        struct stat info {};

        // What cannot be looked at here is told by whoever opens it.
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(current, error);
        if (error) {
            errno = error.value();
            return {};
        }
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    errno = ELOOP;
    return {};
}

}  // namespace modal::cli
