/*
 * Turns the argument vector into a CliOutcome with no side effects. A Parser walks the arguments
 * once, collecting options into its fields until the first argument that starts the command or
 * follows `--`; finish() then checks which combinations are allowed and builds the LaunchOptions.
 * Help and version return as soon as they are seen, so later arguments are never checked. Every
 * other failure comes back as a UsageError carrying a LaunchError message. The Parser keeps a
 * reference to the caller's vector, and parse_command_line uses it within one expression.
 */
#include "cli.h"

#include <utility>

#include "bytes.h"

namespace quarn {
namespace {

// Holds exactly one `{prog}`, which usage_text replaces. The option list here is text only: the
// parser never reads it.
constexpr std::string_view USAGE_TEMPLATE =
    "Usage: {prog} [options] [--] [command [args...]]\n"
    "\n"
    "Run commands in a sandbox with writes confined to the current directory\n"
    "tree plus explicitly allowed paths.\n"
    "\n"
    "Options:\n"
    "-h, --help             Show this help and exit\n"
    "--version          Show version and exit\n"
    "--kernel-install   Install Linux sysctl settings and run sysctl --system\n"
    "-w, --write PATH       Allow writes to PATH; may be repeated\n"
    "-d, --env-dir VAR      Set VAR to .quarn/VAR; may be repeated\n"
    "-u, --unset-env VAR    Remove VAR from the child environment; may be repeated\n"
    "-c, --command STRING   Run STRING with $SHELL -lc\n"
    "--config PATH      Load PATH as the only config file\n"
    "--no-config        Ignore config files\n"
    "--                     Stop option parsing\n"
    "\n"
    "Behavior:\n"
    "With --kernel-install, install /etc/sysctl.d/90-quarn.conf and apply it (Linux only; run as root).\n"
    "With no command, start $SHELL as an interactive login shell.\n"
    "With -c/--command, run $SHELL -lc STRING.\n"
    "Otherwise run the given command directly.\n"
    "\n"
    "Config:\n"
    "System config: $XDG_CONFIG_DIRS/.../quarn/config.toml\n"
    "User config:   $XDG_CONFIG_HOME/quarn/config.toml or ~/.config/quarn/config.toml\n"
    "Format: version = 1, write = [\"/path\"], optional_write = [\"/path\"]\n";

// Returned whichever of the two comes second: from the --no-config branch of run, the
// separate-form check in run, or apply for the `--config=` form.
constexpr std::string_view CONFIG_CONFLICT = "--config and --no-config cannot be used together";
// Used when --kernel-install meets -c, a direct command, any -w, -d or -u value, or a config
// choice.
constexpr std::string_view KERNEL_INSTALL_COMBINED = "--kernel-install cannot be combined with other options or commands";

// The options that take a value, by the long name every message uses.
enum class ValueOption { Write, EnvDir, UnsetEnv, Command, Config };

// Takes the name without its leading dashes, as cut from `--name=value` or `--name`. Any other
// name, including an empty one as in `--=x`, gives none.
std::optional<ValueOption> value_option(std::string_view name) {
    if (name == "write") return ValueOption::Write;
    if (name == "env-dir") return ValueOption::EnvDir;
    if (name == "unset-env") return ValueOption::UnsetEnv;
    if (name == "command") return ValueOption::Command;
    if (name == "config") return ValueOption::Config;
    return std::nullopt;
}

// Single-use: finish() moves the collected vectors and the shell command out, so run() is called
// once per Parser.
class Parser {
public:
    explicit Parser(const std::vector<std::string>& args) : args_(args) {}

    CliOutcome run() {
        // For {"-w", "/tmp", "make", "-j4"}, -w takes /tmp at i=0 and the loop moves on to i=2.
        // There "make" starts the command, so direct_ becomes {"make", "-j4"} and "-j4" is never
        // parsed as an option.
        for (size_t i = 0; i < args_.size(); ++i) {
            const std::string& arg = args_[i];
            // After `--` the next argument starts the command whatever it looks like, so {"--",
            // "-h"} runs a command named -h instead of showing help.
            if (options_ended_ || starts_command(arg)) {
                direct_.assign(args_.begin() + static_cast<std::ptrdiff_t>(i), args_.end());
                break;
            }
            if (arg == "--") {
                options_ended_ = true;
            } else if (arg == "-h" || arg == "--help") {
                // Returns before anything later is parsed, so `-h -x` still shows help.
                return {CliOutcome::Kind::Help, {}, {}};
            } else if (arg == "--version") {
                return {CliOutcome::Kind::Version, {}, {}};
            } else if (arg == "--kernel-install") {
                kernel_install_ = true;
            } else if (arg == "--no-config") {
                if (config_.kind == ConfigSource::Kind::Explicit) return usage_error(std::string(CONFIG_CONFLICT));
                config_ = {ConfigSource::Kind::Disabled, {}};
            } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0 && arg.find('=', 2) != std::string::npos) {
                size_t eq = arg.find('=', 2);
                std::string name = arg.substr(2, eq - 2);
                std::string value = arg.substr(eq + 1);
                if (!is_utf8(name)) return usage_error("option names must be utf-8");
                if (value.empty()) return usage_error("--" + name + " requires a value");
                std::optional<ValueOption> option = value_option(name);
                if (!option) return usage_error("unknown option --" + name);
                if (Status s = apply(*option, std::move(value))) return usage_error(std::move(*s));
            } else {
                // A separate-form value option: an option word, or a two-byte short option.
                std::optional<ValueOption> option;
                // Here starts_command has left only the five long value-option words and two-byte
                // ASCII `-x` words other than -h and --. value_option therefore always succeeds
                // for the long form, and any short letter outside w, d, u and c is an unknown
                // option.
                if (arg.size() > 2) {
                    option = value_option(std::string_view(arg).substr(2));
                } else {
                    switch (arg[1]) {
                        case 'w': option = ValueOption::Write; break;
                        case 'd': option = ValueOption::EnvDir; break;
                        case 'u': option = ValueOption::UnsetEnv; break;
                        case 'c': option = ValueOption::Command; break;
                        default: return usage_error("unknown option " + arg);
                    }
                }
                // The conflict is found before the value is looked at.
                if (*option == ValueOption::Config && config_.kind == ConfigSource::Kind::Disabled) {
                    return usage_error(std::string(CONFIG_CONFLICT));
                }
                // The next argument is taken as the value even when it looks like an option, so
                // `-w --help` allows writes to a path named --help. Only an absent or empty next
                // argument is refused, and it is reported under its long name: a trailing `-c`
                // gives "--command requires a value".
                if (i + 1 >= args_.size() || args_[i + 1].empty()) {
                    return usage_error(std::string(long_name(*option)) + " requires a value");
                }
                // `++i` consumes the value so the loop resumes after it.
                if (Status s = apply(*option, args_[++i])) return usage_error(std::move(*s));
            }
        }
        return finish();
    }

private:
    // Whether `arg` is not an option this parser knows how to take, and so starts the command.
    static bool starts_command(const std::string& arg) {
        // Exactly the words run handles as options. The value-option words are listed so that
        // their separate form is not taken for a command.
        static constexpr std::string_view words[] = {"--",        "-h",      "--help",    "--version",
                                                     "--kernel-install",     "--no-config", "--config",
                                                     "--write",   "--env-dir", "--unset-env", "--command"};
        for (std::string_view word : words) {
            if (arg == word) return false;
        }
        // Anything else starts the command. `--foo` without `=`, `-wfoo`, a lone `-` and an empty
        // string all do, so `--verbose ls` runs a program named --verbose.
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0 && arg.find('=', 2) != std::string::npos) return false;
        // A two-byte word is UTF-8 only when its second byte is ASCII, so `-` followed by a
        // non-ASCII byte starts the command.
        if (arg.size() == 2 && arg[0] == '-' && is_utf8(arg)) return false;
        return true;
    }

    // Short and long spellings produce the same name in the missing-value message.
    static std::string_view long_name(ValueOption option) {
        switch (option) {
            case ValueOption::Write: return "--write";
            case ValueOption::EnvDir: return "--env-dir";
            case ValueOption::UnsetEnv: return "--unset-env";
            case ValueOption::Command: return "--command";
            case ValueOption::Config: return "--config";
        }
        return {};
    }

    // Returns an empty Status on success and a LaunchError message otherwise, which run turns into
    // a usage error. Write paths stay raw bytes with no UTF-8 check, while variable names and the
    // shell command must be text.
    Status apply(ValueOption option, std::string value) {
        switch (option) {
            case ValueOption::Write:
                write_.push_back(std::move(value));
                return {};
            case ValueOption::EnvDir:
            case ValueOption::UnsetEnv:
                if (!is_utf8(value)) return LaunchError::message("environment variable names must be utf-8");
                (option == ValueOption::EnvDir ? env_dir_ : unset_env_).push_back(std::move(value));
                return {};
            case ValueOption::Command:
                // Tested before UTF-8, so a second -c reports the repetition even when its text is
                // invalid.
                if (shell_command_) return LaunchError::message("--command/-c may only be used once");
                if (!is_utf8(value)) return LaunchError::message("shell command must be utf-8");
                shell_command_ = std::move(value);
                return {};
            case ValueOption::Config:
                // Catches the `--config=` form, which run does not pre-check. A later --config
                // with no --no-config simply replaces the path, so the last one wins.
                if (config_.kind == ConfigSource::Kind::Disabled) return LaunchError::message(std::string(CONFIG_CONFLICT));
                config_ = {ConfigSource::Kind::Explicit, std::move(value)};
                return {};
        }
        return {};
    }

    // The either/or check between -c and a direct command runs before the --kernel-install check,
    // so `-c x --kernel-install ls` reports the first of the two.
    CliOutcome finish() {
        LaunchCommand command;
        if (shell_command_) {
            if (!direct_.empty()) return usage_error("use either --command/-c or a direct command, not both");
            if (kernel_install_) return usage_error(std::string(KERNEL_INSTALL_COMBINED));
            command = {LaunchCommand::Kind::ShellCommand, std::move(*shell_command_), {}};
        } else if (kernel_install_) {
            // --kernel-install stands alone: any direct command, -w, -d or -u value, or a config
            // kind moved off Search by --config or --no-config is an error.
            if (!direct_.empty() || !write_.empty() || !env_dir_.empty() || !unset_env_.empty() ||
                config_.kind != ConfigSource::Kind::Search) {
                return usage_error(std::string(KERNEL_INSTALL_COMBINED));
            }
            return {CliOutcome::Kind::KernelInstall, {}, {}};
        } else if (!direct_.empty()) {
            command = {LaunchCommand::Kind::Direct, {}, std::move(direct_)};
        }
        // With neither -c nor a direct command, `command` keeps its default-constructed value.
        LaunchOptions options{std::move(command), std::move(write_), std::move(env_dir_), std::move(unset_env_),
                              std::move(config_)};
        return {CliOutcome::Kind::Run, std::move(options), {}};
    }

    // Both overloads give an outcome with empty options and the error set, which is the pairing
    // the outcome's kind promises.
    static CliOutcome usage_error(std::string text) { return usage_error(LaunchError::message(std::move(text))); }
    static CliOutcome usage_error(LaunchError error) { return {CliOutcome::Kind::UsageError, {}, std::move(error)}; }

    // Only a reference: direct_ copies the command tail out of it.
    const std::vector<std::string>& args_;
    bool options_ended_ = false;
    bool kernel_install_ = false;
    std::vector<std::string> write_, env_dir_, unset_env_, direct_;
    std::optional<std::string> shell_command_;
    ConfigSource config_;
};

}  // namespace

CliOutcome parse_command_line(const std::vector<std::string>& args) { return Parser(args).run(); }

// Replaces the first `{prog}` with `prog` as bytes.
std::string usage_text(std::string_view prog) {
    std::string out(USAGE_TEMPLATE);
    static constexpr std::string_view placeholder = "{prog}";
    out.replace(out.find(placeholder), placeholder.size(), prog);
    return out;
}

}  // namespace quarn
