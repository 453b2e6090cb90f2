/*
 * Installs a sysctl setting that turns off legacy terminal keystroke injection. Off Linux the
 * entry point only reports an error. On Linux it requires root as the effective user and writes
 * SYSCTL_CONFIG_TEXT to SYSCTL_CONFIG_PATH. It then runs sysctl --system from a fixed location and
 * waits for it, so the file is in place before sysctl reads its configuration.
 */
#include "kernel_install.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quarn {

const std::string_view SYSCTL_CONFIG_TEXT =
    "# Installed by quarn: stops programs in a sandbox from injecting keystrokes into the terminal.\n"
    "dev.tty.legacy_tiocsti = 0\n";

#ifndef __linux__

Result<std::string> install_kernel_settings() {
    return LaunchError::message("--kernel-install is only available on Linux");
}

#else

namespace {

Status write_config_file() {
    // O_NOFOLLOW refuses a symbolic link at the final name, so the root write lands on the named
    // path itself; O_TRUNC replaces a previous copy.
    int fd = open(SYSCTL_CONFIG_PATH, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return io_path_error("write", SYSCTL_CONFIG_PATH, IoError::from_errno(errno));
    std::string_view rest = SYSCTL_CONFIG_TEXT;
    while (!rest.empty()) {
        ssize_t n = write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            close(fd);
            return io_path_error("write", SYSCTL_CONFIG_PATH, IoError::from_errno(error));
        }
        // A short write advances past the bytes taken and loops for the rest.
        rest.remove_prefix(static_cast<size_t>(n));
    }
    if (close(fd) != 0) return io_path_error("write", SYSCTL_CONFIG_PATH, IoError::from_errno(errno));
    return {};
}

// A fixed path rather than a PATH lookup: this runs as root.
const char* find_sysctl() {
    for (const char* candidate : {"/usr/sbin/sysctl", "/sbin/sysctl"}) {
        if (access(candidate, X_OK) == 0) return candidate;
    }
    return nullptr;
}

Status run_sysctl_system() {
    const char* sysctl = find_sysctl();
    if (sysctl == nullptr) return LaunchError::message("sysctl not found in /usr/sbin or /sbin");
    // posix_spawn takes non-const argument strings but does not change them.
    char* const argv[] = {const_cast<char*>("sysctl"), const_cast<char*>("--system"), nullptr};
    pid_t pid;
    // posix_spawn reports failure through its return value, not errno, hence rc.
    int rc = posix_spawn(&pid, sysctl, nullptr, nullptr, argv, environ);
    if (rc != 0) return LaunchError::os("run sysctl --system", IoError::from_errno(rc));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return LaunchError::os("wait for sysctl --system", IoError::from_errno(errno));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    if (WIFEXITED(status)) {
        return LaunchError::message("sysctl --system failed with exit status " + std::to_string(WEXITSTATUS(status)));
    }
    // Without WUNTRACED, waitpid reports only exits and terminations, so a status that did not
    // exit is taken as a signal.
    return LaunchError::message("sysctl --system was killed by signal " + std::to_string(WTERMSIG(status)));
}

}  // namespace

Result<std::string> install_kernel_settings() {
    if (geteuid() != 0) return LaunchError::message("--kernel-install must be run as root");
    if (Status s = write_config_file()) return std::move(*s);
    if (Status s = run_sysctl_system()) return std::move(*s);
    return std::string("wrote ") + SYSCTL_CONFIG_PATH + " and applied it with sysctl --system";
}

#endif

}  // namespace quarn
