// The launch request that both front ends build, and the account facts the launch depends on.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarn {

// What to run.
struct LaunchCommand {
    enum class Kind { InteractiveShell, ShellCommand, Direct };
    Kind kind = Kind::InteractiveShell;
    std::string text;               // ShellCommand: run by the shell with -lc
    std::vector<std::string> argv;  // Direct: program first; may be empty here, refused later
};

// Which config files to load.
struct ConfigSource {
    enum class Kind { Search, Disabled, Explicit };
    Kind kind = Kind::Search;
    std::string path;  // Explicit only, as the caller wrote it
};

struct LaunchOptions {
    LaunchCommand command;
    std::vector<std::string> write;      // extra writable paths, as given
    std::vector<std::string> env_dir;    // variables pointed at .quarn/{name}
    std::vector<std::string> unset_env;  // variables removed from the child's environment
    ConfigSource config;
};

// The invoking user, from the account database of the real user id (never from $HOME).
struct Account {
    std::string shell;
    std::optional<std::string> home;
    std::optional<std::string> user;
};

}  // namespace quarn
