// The console command's parser: arguments in, a launch request or an immediate action out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "launch_options.h"

namespace quarn {

struct CliOutcome {
    enum class Kind { Run, Help, Version, KernelInstall, UsageError };
    Kind kind = Kind::Run;
    LaunchOptions options;             // Run
    std::optional<LaunchError> error;  // UsageError
};

// `args` are the arguments after the program name, as bytes. No side effects.
CliOutcome parse_command_line(const std::vector<std::string>& args);

// The help text with {prog} filled in.
std::string usage_text(std::string_view prog);

inline constexpr std::string_view VERSION_LINE = "quarn 0.0.8\n";

}  // namespace quarn
