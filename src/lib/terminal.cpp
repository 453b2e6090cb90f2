#include "terminal.h"

#include <sys/resource.h>
#include <unistd.h>
#ifdef __linux__
#include <dirent.h>
#include <sys/syscall.h>
#endif

#include <cstdlib>
#include <vector>

#include "bytes.h"

namespace quarn {

std::string choose_history_file(const std::string& shell, const std::string& home) {
    std::optional<std::string_view> name = file_name(shell);
    std::string_view history = ".sh_history";
    if (name == "zsh") history = ".zsh_history";
    if (name == "bash") history = ".bash_history";
    std::string out = home;
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(history);
    return out;
}

std::string find_terminal() {
    for (int fd = 0; fd <= 2; ++fd) {
        char buffer[1024] = {};
        if (ttyname_r(fd, buffer, sizeof buffer) == 0 && buffer[0] != '\0') return buffer;
    }
    return "/dev/tty";
}

void close_inherited_descriptors() {
#ifdef __linux__
    // Every descriptor from 3 up, whatever the limit says: one opened before the soft limit was
    // lowered, or above 65536 under a raised limit, would otherwise reach the sandboxed command
    // still open for writing, and Landlock only judges a file when it is opened.
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
    // close_range is 5.9 and Landlock 5.13, but a container's syscall filter may still refuse it.
    if (DIR* dir = opendir("/proc/self/fd")) {
        std::vector<int> open_fds;
        while (const dirent* entry = readdir(dir)) {
            char* end = nullptr;
            const long fd = strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && fd >= 3 && fd != dirfd(dir)) open_fds.push_back(static_cast<int>(fd));
        }
        closedir(dir);
        for (int fd : open_fds) close(fd);
        return;
    }
#endif
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 4) return;
    const unsigned int upper = limit.rlim_cur < 65536 ? static_cast<unsigned int>(limit.rlim_cur) : 65536;
    for (unsigned int fd = 3; fd < upper; ++fd) close(static_cast<int>(fd));
}

}  // namespace quarn
