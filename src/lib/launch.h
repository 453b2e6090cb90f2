// The launch driver: one request in, the sandboxed command out (or the first error).
#pragma once

#include <optional>
#include <string>

#include "error.h"
#include "launch_options.h"
#include "shell.h"

namespace quarn {

struct AccountEntry {
    std::optional<std::string> home;
    std::optional<std::string> login_shell;
    std::optional<std::string> user;
};

// Runs every step of the launch; returns only with the error that stopped it.
LaunchError launch(LaunchOptions options);

// getpwuid_r for the real user id, with a buffer that grows until the entry fits.
Result<AccountEntry> lookup_account();

// execvp in place of this process, with exactly the child's environment. Returns only on failure.
LaunchError replace_process(const ChildCommand& child);

}  // namespace quarn
