/*
 * Carries one launch request through to exec. launch() runs each step in a fixed order and returns
 * the first error it meets, so a caller only gets back a LaunchError. The steps are: look up the
 * account by the real user id, pick the shell, resolve the launch directory, load config and merge
 * its write entries with the request's, then build the child's environment and command. Inherited
 * descriptors are closed and the sandbox is applied near the end. replace_process then execs with
 * exactly the child's environment put in place of environ.
 */
#include "launch.h"

#include <errno.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "config.h"
#include "env_dirs.h"
#include "environment.h"
#include "sandbox_macos/apply.h"
#include "sandbox_macos/profile.h"
#include "sandbox_macos/stdio_guard.h"
#include "sandbox_macos/writable_paths.h"
#include "terminal.h"

extern char** environ;

namespace quarn {
namespace {

std::optional<std::string> environment_value(const char* name) {
    const char* value = getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> optional_field(const char* field) {
    if (field == nullptr) return std::nullopt;
    return std::string(field);
}

// Starts at PATH_MAX and doubles on ERANGE only; for example 4096 becomes 8192. realpath then
// resolves symlinks, and because its second argument is null it returns malloc'd memory, which is
// freed once copied.
Result<std::string> launch_directory() {
    std::vector<char> buffer(PATH_MAX);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return LaunchError::os("get current directory", IoError::from_errno(errno));
        buffer.resize(buffer.size() * 2);
    }
    std::string cwd(buffer.data());
    char* canonical = realpath(cwd.c_str(), nullptr);
    if (canonical == nullptr) return io_path_error("resolve current directory", cwd, IoError::from_errno(errno));
    std::string out(canonical);
    free(canonical);
    return out;
}

}  // namespace

// Grows the buffer by doubling while getpwuid_r reports ERANGE. A uid with no entry (rc 0, result
// null) is not an error: it yields an AccountEntry with every field absent. With no login shell,
// find_shell relies on $SHELL or /bin/bash, and with no home no history file is chosen.
Result<AccountEntry> lookup_account() {
    uid_t uid = getuid();
    std::vector<char> buffer(4096);
    struct passwd entry {};
    struct passwd* result = nullptr;
    int rc;
    while ((rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result)) == ERANGE) {
        buffer.assign(buffer.size() * 2, '\0');
    }
    if (rc != 0) return LaunchError::os("getpwuid_r", IoError::from_errno(rc));
    if (result == nullptr) return AccountEntry{};
    return AccountEntry{optional_field(entry.pw_dir), optional_field(entry.pw_shell), optional_field(entry.pw_name)};
}

// Refuses embedded NULs before building any C arrays, since c_str() would otherwise cut an
// argument or variable short without notice.
LaunchError replace_process(const ChildCommand& child) {
    auto holds_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
    bool nul = holds_nul(child.program) || holds_nul(child.working_dir);
    for (const std::string& arg : child.argv) nul = nul || holds_nul(arg);
    for (const auto& [name, value] : child.environment) nul = nul || holds_nul(name) || holds_nul(value);
    if (nul) return LaunchError::os("exec", IoError::of(IoError::Kind::NulInData));

    // envp and argv point into entries and args, so both vectors must stay alive until execvp.
    // args is a copy because child is const and execvp needs mutable char pointers.
    std::vector<std::string> entries;
    entries.reserve(child.environment.size());
    for (const auto& [name, value] : child.environment) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = child.argv;
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    if (chdir(child.working_dir.c_str()) != 0) return LaunchError::os("exec", IoError::from_errno(errno));
    // An ignored SIGPIPE stays ignored across exec, so it is reset to the default for the child.
    if (signal(SIGPIPE, SIG_DFL) == SIG_ERR) return LaunchError::os("exec", IoError::from_errno(errno));
    // execvp searches PATH in the current environment, so the child's must be in place first.
    char** saved = environ;
    environ = envp.data();
    execvp(child.program.c_str(), argv.data());
    int error = errno;
    // Restored on failure because envp's storage is freed when this function returns.
    environ = saved;
    return LaunchError::os("exec", IoError::from_errno(error));
}

LaunchError launch(LaunchOptions options) {
    Result<AccountEntry> entry = lookup_account();
    if (!entry.ok()) return std::move(entry.error());

    Result<std::string> shell = find_shell(environment_value("SHELL"), entry.value().login_shell);
    if (!shell.ok()) return std::move(shell.error());
    const Account account{std::move(shell.value()), std::move(entry.value().home), std::move(entry.value().user)};

    Result<std::string> launch_dir = launch_directory();
    if (!launch_dir.ok()) return std::move(launch_dir.error());

    Result<VariableNames> names = check_variable_names(std::move(options.env_dir), std::move(options.unset_env));
    if (!names.ok()) return std::move(names.error());

    Result<LoadedConfig> config = load_config(options.config, account.home);
    if (!config.ok()) return std::move(config.error());

    // Config entries come first, then the request's own write paths.
    std::vector<std::string> write_entries = std::move(config.value().write);
    write_entries.insert(write_entries.end(), options.write.begin(), options.write.end());
    Result<WritablePaths> writable =
        collect_writable_paths(write_entries, config.value().optional_write, account.home);
    if (!writable.ok()) return std::move(writable.error());

    if (Status s = check_standard_streams(launch_dir.value(), writable.value())) return std::move(*s);

    std::optional<std::string> history_file;
    // A history file is chosen only when the account database gave a home directory.
    if (account.home) history_file = choose_history_file(account.shell, *account.home);

    Result<std::optional<std::string>> env_dir_base = prepare_env_dirs(launch_dir.value(), names.value().env_dir);
    if (!env_dir_base.ok()) return std::move(env_dir_base.error());

    ChildEnvironment child_env = build_child_environment(current_environment(), account, launch_dir.value(),
                                                         history_file, env_dir_base.value(), names.value());

    Result<ChildCommand> child =
        build_child_command(std::move(options.command), account.shell, launch_dir.value(), child_env);
    if (!child.ok()) return std::move(child.error());

    close_inherited_descriptors();
    std::string terminal = find_terminal();

    Result<std::string> profile =
        build_profile(writable.value().directories, writable.value().files, history_file.has_value());
    if (!profile.ok()) return std::move(profile.error());

    if (Status s = apply_sandbox(system_sandbox_library(), profile.value(), launch_dir.value(), terminal,
                                 history_file)) {
        return std::move(*s);
    }
    // Must stay last: from here on the process is confined and only exec remains.
    return replace_process(child.value());
}

}  // namespace quarn
