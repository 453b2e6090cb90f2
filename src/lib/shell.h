// The shell every launch needs, and the command line the process is finally replaced with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "environment.h"
#include "error.h"
#include "launch_options.h"

namespace quarn {

struct ChildCommand {
    std::string program;
    std::vector<std::string> argv;
    std::string working_dir;
    std::vector<std::pair<std::string, std::string>> environment;  // ascending by name, unique
};

// An owned NUL-terminated copy; refuses bytes that hold a NUL anywhere.
Result<std::string> to_c_string(std::string_view bytes);

// The first of $SHELL, the login shell and /bin/bash that is absolute and passes access(X_OK).
// `shell_variable` is the launcher's $SHELL, absent when unset.
Result<std::string> find_shell(const std::optional<std::string>& shell_variable,
                               const std::optional<std::string>& login_shell);

Result<ChildCommand> build_child_command(LaunchCommand command, const std::string& shell,
                                         const std::string& launch_dir, const ChildEnvironment& child_env);

}  // namespace quarn
