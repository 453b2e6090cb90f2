// Compiles the profile with its parameters and confines the calling process with it.
#pragma once

#include <optional>
#include <string>

#include "../lib/error.h"
#include "sandbox_library.h"

namespace quarn {

// Binds WORKDIR, TTY and (when known) HISTFILE, compiles, applies; releases everything on every path.
Status apply_sandbox(const SandboxLibrary& library, const std::string& profile_text, const std::string& launch_dir,
                     const std::string& tty_path, const std::optional<std::string>& history_file);

}  // namespace quarn
