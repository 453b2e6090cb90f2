/*
 * Chooses the shell and turns a launch request into the exact program, argv, working directory and
 * sorted, de-duplicated environment that replace_process execs. Strings passed to the OS are
 * checked for embedded NULs.
 */
#include "shell.h"

#include <unistd.h>

#include <algorithm>
#include <map>

#include "bytes.h"

namespace quarn {

Result<std::string> to_c_string(std::string_view bytes) {
    if (bytes.find('\0') != std::string_view::npos) {
        return LaunchError::message("paths and arguments cannot contain NUL bytes");
    }
    return std::string(bytes);
}

// Tries $SHELL, then the login shell. A relative, empty or non-executable candidate is skipped,
// but one that holds a NUL ends the search with an error. For example, with SHELL=zsh and a login
// shell of /bin/zsh, the first is skipped and /bin/zsh is returned if executable.
Result<std::string> find_shell(const std::optional<std::string>& shell_variable,
                               const std::optional<std::string>& login_shell) {
    const std::optional<std::string>* candidates[] = {&shell_variable, &login_shell};
    for (const std::optional<std::string>* candidate : candidates) {
        // Relative names are never looked up on PATH: the shell must be named absolutely.
        if (!*candidate || (*candidate)->empty() || (**candidate)[0] != '/') continue;
        Result<std::string> path = to_c_string(**candidate);
        if (!path.ok()) return std::move(path.error());
        if (access(path.value().c_str(), X_OK) == 0) return std::move(path.value());
    }
    if (access("/bin/bash", X_OK) == 0) return std::string("/bin/bash");
    return LaunchError::message("could not find an executable shell from $SHELL, passwd entry, or /bin/bash");
}

Result<ChildCommand> build_child_command(LaunchCommand command, const std::string& shell,
                                         const std::string& launch_dir, const ChildEnvironment& child_env) {
    ChildCommand child;
    switch (command.kind) {
        case LaunchCommand::Kind::InteractiveShell:
            // A leading "-" in argv[0] is what makes a shell a login shell.
            child.program = shell;
            // Program stays the full path while argv[0] is the bare name, for example /usr/bin/zsh
            // gives "-zsh", "-i"; "-sh" is used if no file name can be taken.
            child.argv = {std::string("-").append(file_name(shell).value_or("sh")), "-i"};
            break;
        case LaunchCommand::Kind::ShellCommand:
            child.program = shell;
            child.argv = {shell, "-lc", std::move(command.text)};
            break;
        case LaunchCommand::Kind::Direct:
            if (command.argv.empty()) return LaunchError::message("direct command cannot be empty");
            // The program is argv[0] itself, so execvp searches PATH when it has no slash.
            child.program = command.argv.front();
            child.argv = std::move(command.argv);
            break;
    }
    child.working_dir = launch_dir;
    // The map keeps the last value for a repeated name and orders names ascending, which gives
    // ChildCommand's sorted, unique environment.
    std::map<std::string, std::string> by_name;
    for (const auto& [name, value] : child_env.entries()) by_name[name] = value;
    child.environment.assign(by_name.begin(), by_name.end());
    return child;
}

}  // namespace quarn
