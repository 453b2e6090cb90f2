#include "config.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <variant>

#include "bytes.h"
#include "toml_reader.h"

namespace quarn {

const std::string_view DEFAULT_CONFIG_TEXT =
    "version = 1\n"
    "\n"
    "optional_write = [\n"
    "  \"/tmp\",\n"
    "  \"~/.cache\",\n"
    "  \"~/.local/share\",\n"
    "  \"~/.local/state\",\n"
    "  \"~/.ipython\",\n"
    "  \"~/.jupyter\",\n"
    "  \"~/.matplotlib\",\n"
    "  \"~/.npm\",\n"
    "  \"~/.pnpm-store\",\n"
    "  \"~/.cargo\",\n"
    "  \"~/.rustup\",\n"
    "  \"~/.conda\",\n"
    "  \"~/Library/Caches\",\n"
    "  \"~/Library/Logs\",\n"
    "  \"~/Library/Jupyter\",\n"
    "  \"~/Library/Python\",\n"
    "  \"~/Library/Application Support/Jupyter\",\n"
    "]\n";

namespace {

constexpr const char* READ_CONTEXT = "read config file";

// Config files are a few lines; the cap keeps a huge file or an endless device from being read
// into memory.
constexpr std::size_t MAX_CONFIG_FILE_SIZE = 1 << 20;

// Reads a whole config file, at most MAX_CONFIG_FILE_SIZE bytes of it. O_NONBLOCK keeps the open
// from waiting for a writer when a FIFO stands in place of the file; reading then blocks as usual,
// so `--config <(...)` works and a FIFO without a writer reads as empty. /dev/null is an empty
// file; an endless device runs into the size cap.
Result<std::string> read_config_bytes(const std::string& path) {
    if (path.find('\0') != std::string::npos) return io_path_error(READ_CONTEXT, path, IoError::of(IoError::Kind::NulInPath));
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return io_path_error(READ_CONTEXT, path, IoError::from_errno(errno));
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        int error = errno;
        ::close(fd);
        return io_path_error(READ_CONTEXT, path, IoError::from_errno(error));
    }
    std::string data;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            return io_path_error(READ_CONTEXT, path, IoError::from_errno(error));
        }
        if (n == 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
        if (data.size() > MAX_CONFIG_FILE_SIZE) {
            ::close(fd);
            return io_path_error(READ_CONTEXT, path, IoError::from_errno(EFBIG));
        }
    }
    ::close(fd);
    return data;
}

// A status query that follows symbolic links: a dangling link or an unsearchable directory
// counts as absent, anything else that is there as present.
bool exists(const std::string& path) {
    struct stat st {};
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0;
}

// mkdir -p of the directory part of `path`; failures are left for the file write to meet.
void create_parent_directories(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return;
    std::string parent = path.substr(0, slash);
    for (std::size_t i = 1; i <= parent.size(); ++i) {
        if (i == parent.size() || parent[i] == '/') {
            if (parent[i - 1] == '/') continue;
            ::mkdir(parent.substr(0, i).c_str(), 0777);
        }
    }
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes the default user file and announces it. Called only when no candidate exists, so the
// path is either free or a dangling symbolic link; O_NOFOLLOW refuses the latter rather than
// creating a file wherever the link points.
void create_default_config(const std::string& path) {
    create_parent_directories(path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (fd < 0) return;
    bool written = write_all(fd, DEFAULT_CONFIG_TEXT);
    if (::close(fd) != 0) written = false;
    if (!written) {
        // A partial file would fail every later launch; without it the next launch tries again.
        ::unlink(path.c_str());
        return;
    }
    std::string notice = "quarn: created default config at " + lossy_text(path) + "\n";
    (void)write_all(STDERR_FILENO, notice);
}

void append(std::vector<std::string>& to, std::vector<std::string>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

Result<ConfigFile> parse_config_text(std::string_view path, std::string_view text) {
    if (!is_utf8(text)) return io_path_error(READ_CONTEXT, path, IoError::of(IoError::Kind::InvalidUtf8));
    std::variant<ConfigFile, TomlError> read = read_config_toml(text);
    if (auto* error = std::get_if<TomlError>(&read)) return LaunchError::config_parse(path, std::move(error->message));
    ConfigFile config = std::move(std::get<ConfigFile>(read));
    if (config.version && *config.version != 1) return LaunchError::config_version(path);
    if (Status status = check_entries(path, config.write)) return std::move(*status);
    if (Status status = check_entries(path, config.optional_write)) return std::move(*status);
    return config;
}

Result<ConfigFile> load_config_file(const std::string& path) {
    Result<std::string> text = read_config_bytes(path);
    if (!text.ok()) return std::move(text.error());
    return parse_config_text(path, text.value());
}

Status check_entries(std::string_view path, const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        if (entry.empty() || (entry.front() != '/' && entry.front() != '~')) {
            return LaunchError::config_write_entry(path, entry);
        }
    }
    return std::nullopt;
}

Result<std::string> expand_home(const std::string& entry, const std::optional<std::string>& home) {
    if (entry.empty() || entry.front() != '~') return entry;
    if (!home) return LaunchError::no_home_for_expansion(entry);
    if (entry == "~") return *home;
    if (entry.compare(0, 2, "~/") == 0) return join_path(*home, std::string_view(entry).substr(2));
    return LaunchError::unsupported_home_expansion(entry);
}

std::vector<std::string> system_config_paths(const char* xdg_config_dirs) {
    std::string_view value = DEFAULT_XDG_CONFIG_DIRS;
    if (xdg_config_dirs && *xdg_config_dirs && is_utf8(xdg_config_dirs)) value = xdg_config_dirs;
    std::vector<std::string> paths;
    while (true) {
        std::size_t colon = value.find(':');
        std::string_view piece = value.substr(0, colon);
        if (!piece.empty() && piece.front() == '/') paths.push_back(join_path(join_path(piece, "quarn"), "config.toml"));
        if (colon == std::string_view::npos) break;
        value.remove_prefix(colon + 1);
    }
    return paths;
}

std::optional<std::string> user_config_path(const char* xdg_config_home, const std::optional<std::string>& home) {
    if (xdg_config_home && xdg_config_home[0] == '/') {
        return join_path(join_path(xdg_config_home, "quarn"), "config.toml");
    }
    if (home) return join_path(join_path(join_path(*home, ".config"), "quarn"), "config.toml");
    return std::nullopt;
}

Result<LoadedConfig> load_config(const ConfigSource& source, const std::optional<std::string>& home) {
    std::vector<std::string> candidates;
    switch (source.kind) {
        case ConfigSource::Kind::Disabled:
            return LoadedConfig{};
        case ConfigSource::Kind::Explicit:
            if (source.path.find('\0') != std::string::npos) {
                return io_path_error(READ_CONTEXT, source.path, IoError::of(IoError::Kind::NulInPath));
            }
            if (!exists(source.path)) return io_path_error(READ_CONTEXT, source.path, IoError::of(IoError::Kind::NotFound));
            candidates.push_back(source.path);
            break;
        case ConfigSource::Kind::Search: {
            candidates = system_config_paths(::getenv("XDG_CONFIG_DIRS"));
            const char* xdg_config_home = ::getenv("XDG_CONFIG_HOME");
            if (auto user = user_config_path(xdg_config_home, home)) candidates.push_back(*user);
            bool any = false;
            for (const std::string& candidate : candidates) any = any || exists(candidate);
            if (!any) {
                if (auto user = user_config_path(xdg_config_home, home)) create_default_config(*user);
            }
            break;
        }
    }

    LoadedConfig loaded;
    for (const std::string& candidate : candidates) {
        if (!exists(candidate)) continue;
        Result<ConfigFile> file = load_config_file(candidate);
        if (!file.ok()) return std::move(file.error());
        append(loaded.write, file.value().write);
        append(loaded.optional_write, file.value().optional_write);
    }
    return loaded;
}

}  // namespace quarn
