// parse_command_line over arbitrary argument vectors (the input split at NUL bytes).
#include <algorithm>

#include "fuzz_input.h"
#include "lib/bytes.h"
#include "lib/cli.h"

using namespace quarn;
using fuzz::require;

namespace {

// True for an empty list, as is all_non_empty.
bool all_utf8(const std::vector<std::string>& list) {
    return std::all_of(list.begin(), list.end(), [](const std::string& s) { return is_utf8(s); });
}

bool all_non_empty(const std::vector<std::string>& list) {
    return std::none_of(list.begin(), list.end(), [](const std::string& s) { return s.empty(); });
}

}  // namespace

// Each input becomes one argument vector; require aborts when a property of the parsed outcome
// fails.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args = fuzz::split_at_nul(data, size);
    // split_at_nul yields one empty string for no bytes, so an empty input is made into an empty
    // vector. A lone NUL still gives two empty arguments.
    if (size == 0) args.clear();
    const CliOutcome outcome = parse_command_line(args);

    // A LaunchError comes exactly with UsageError and never with another kind.
    require(outcome.error.has_value() == (outcome.kind == CliOutcome::Kind::UsageError), "error iff usage error");
    if (outcome.error) {
        const std::string message = outcome.error->message();
        require(!message.empty() && is_utf8(message), "usage messages are non-empty text", message);
        return 0;
    }
    // Help, Version and KernelInstall carry no options to check.
    if (outcome.kind != CliOutcome::Kind::Run) return 0;

    const LaunchOptions& options = outcome.options;
    // Option values are never empty (an empty value is a usage error) and names are text.
    require(all_non_empty(options.write), "write values are non-empty");
    // Unlike write values, which the parser keeps as raw bytes, variable names must also be UTF-8.
    require(all_non_empty(options.env_dir) && all_utf8(options.env_dir), "env-dir names are non-empty text");
    require(all_non_empty(options.unset_env) && all_utf8(options.unset_env), "unset-env names are non-empty text");
    if (options.config.kind == ConfigSource::Kind::Explicit) require(!options.config.path.empty(), "config path set");
    switch (options.command.kind) {
        case LaunchCommand::Kind::InteractiveShell:
            break;
        case LaunchCommand::Kind::ShellCommand:
            require(is_utf8(options.command.text) && !options.command.text.empty(), "shell command is text");
            break;
        case LaunchCommand::Kind::Direct: {
            // The command is the unchanged tail of the arguments: nothing after it is an option.
            const auto& argv = options.command.argv;
            // The size check makes the iterator arithmetic below stay inside args. For example,
            // {"-w", "/x", "ls", "-l"} gives argv {"ls", "-l"}, the last two arguments.
            require(!argv.empty() && argv.size() <= args.size(), "direct command is a non-empty tail");
            require(std::equal(argv.begin(), argv.end(), args.end() - static_cast<std::ptrdiff_t>(argv.size())),
                    "direct command is the tail of the arguments");
            break;
        }
    }
    return 0;
}
