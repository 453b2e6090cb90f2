#include "stdio_guard.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "../lib/bytes.h"

namespace quarn {
namespace {

#ifdef __APPLE__

// The path under which the file open on `fd` was reached, from the kernel.
std::optional<std::string> descriptor_path(int fd, const struct stat&) {
    char buffer[1024] = {};  // F_GETPATH fills at most MAXPATHLEN (1024) bytes
    if (fcntl(fd, F_GETPATH, buffer) == -1) return std::nullopt;
    std::string path(buffer, strnlen(buffer, sizeof buffer));
    if (path.empty()) return std::nullopt;
    return path;
}

#else

// Linux has no F_GETPATH; the /proc/self/fd link gives the path the file was opened under.
// That text cannot be trusted alone: for an unlinked file the kernel appends " (deleted)" (and a
// file may carry that very name), and a file unlinked from the launch directory may live on
// under another name elsewhere. So the path counts only when it leads to the open file itself.
std::optional<std::string> descriptor_path(int fd, const struct stat& open_file) {
    if (open_file.st_nlink == 0) return std::nullopt;
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string path(256, '\0');
    for (;;) {
        ssize_t n = readlink(link.c_str(), path.data(), path.size());
        if (n < 0) return std::nullopt;
        // readlink truncates silently; a full buffer may hold a cut-off path.
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            break;
        }
        path.resize(path.size() * 2);
    }
    if (path.empty() || path.front() != '/') return std::nullopt;
    struct stat named;
    if (stat(path.c_str(), &named) != 0) return std::nullopt;
    if (named.st_dev != open_file.st_dev || named.st_ino != open_file.st_ino) return std::nullopt;
    return path;
}

#endif

// realpath when it works; otherwise the path as the kernel gave it.
std::string canonical_or_same(const std::string& path) {
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    return resolved ? std::string(resolved.get()) : path;
}

bool is_allowed(const std::string& path, const std::string& launch_dir, const WritablePaths& writable) {
    const auto below = [&](const std::string& base) { return path_at_or_below(path, base); };
    const auto equal = [&](const std::string& file) { return path_equal(path, file); };
    return below(launch_dir) || std::any_of(writable.directories.begin(), writable.directories.end(), below) ||
           std::any_of(writable.files.begin(), writable.files.end(), equal);
}

}  // namespace

Status check_standard_streams(const std::string& launch_dir, const WritablePaths& writable) {
    const char* allow = getenv("QUARN_ALLOW_STDIO_REDIRECTS");
    if (allow != nullptr && std::string_view(allow) == "1") return std::nullopt;

    // The command inherits these two and writes through them without the sandbox ever seeing an
    // open, so a file behind them must already be a place the command may write.
    for (int fd : {1, 2}) {
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::optional<std::string> path = descriptor_path(fd, st);
        if (!path) {
            return LaunchError::message("fd " + std::to_string(fd) +
                                        " is redirected to a regular file outside the sandbox check path; "
                                        "refusing to start");
        }
        std::string canonical = canonical_or_same(*path);
        if (!is_allowed(canonical, launch_dir, writable)) {
            return LaunchError::message("fd " + std::to_string(fd) + " is redirected to " + lossy_text(canonical) +
                                        " outside allowed writable paths; refusing to start "
                                        "(set QUARN_ALLOW_STDIO_REDIRECTS=1 to override)");
        }
    }
    return std::nullopt;
}

}  // namespace quarn
