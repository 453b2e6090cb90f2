#include "terminal.h"

#include <sys/resource.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <algorithm>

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
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 4) return;
    unsigned int upper = limit.rlim_cur < 65536 ? static_cast<unsigned int>(limit.rlim_cur) : 65536;
#if defined(__linux__) && defined(SYS_close_range)
    // One system call for the same range; the loop below is the fallback for older kernels.
    if (syscall(SYS_close_range, 3u, upper - 1, 0u) == 0) return;
#endif
    for (unsigned int fd = 3; fd < upper; ++fd) close(static_cast<int>(fd));
}

}  // namespace quarn
