#include "env_dirs.h"

#include <errno.h>
#include <sys/stat.h>

#include "bytes.h"

namespace quarn {

Result<std::optional<std::string>> prepare_env_dirs(const std::string& launch_dir,
                                                    const std::vector<std::string>& names) {
    if (names.empty()) return std::optional<std::string>();
    std::string base = join_path(launch_dir, ".quarn");
    if (Status failed = ensure_directory(base)) return std::move(*failed);
    for (const std::string& name : names) {
        if (Status failed = ensure_directory(join_path(base, name))) return std::move(*failed);
    }
    return std::optional<std::string>(std::move(base));
}

Status ensure_directory(const std::string& path) {
    // The C string would end at an embedded NUL and name another place.
    if (path.find('\0') != std::string::npos) {
        return io_path_error("stat directory", path, IoError::of(IoError::Kind::NulInPath));
    }
    // lstat, not stat: a link planted here could lead the command's writes anywhere. When
    // something appears between lstat and mkdir, it is judged again by the same rules.
    for (;;) {
        struct stat st;
        if (lstat(path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return std::nullopt;
            if (S_ISLNK(st.st_mode)) {
                return LaunchError::message(lossy_text(path) + " exists and is a symlink; refusing to use it");
            }
            return LaunchError::message(lossy_text(path) + " exists and is not a directory");
        }
        int stat_errno = errno;
        if (stat_errno != ENOENT) return io_path_error("stat directory", path, IoError::from_errno(stat_errno));
        if (mkdir(path.c_str(), 0777) == 0) return std::nullopt;
        int mkdir_errno = errno;
        if (mkdir_errno != EEXIST) {
            return io_path_error("create directory", path, IoError::from_errno(mkdir_errno));
        }
    }
}

}  // namespace quarn
