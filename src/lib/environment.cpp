#include "environment.h"

#include <algorithm>
#include <array>

#include "bytes.h"

extern char** environ;

namespace quarn {
namespace {

using namespace std::string_view_literals;

// Variables that make a shell or the dynamic loader run code the command did not ask for, and
// the launcher's own override, which must never reach the command.
constexpr std::array SCRUBBED_VARIABLES = {
    "BASH_ENV"sv,          "ENV"sv,                 "QUARN_ALLOW_STDIO_REDIRECTS"sv, "DYLD_INSERT_LIBRARIES"sv,
    "DYLD_LIBRARY_PATH"sv, "DYLD_FRAMEWORK_PATH"sv, "LD_LIBRARY_PATH"sv,
};

// Variables the launcher sets itself; unsetting them would leave the command without them.
constexpr std::array RESERVED_VARIABLES = {
    "PATH"sv,   "HOME"sv,     "USER"sv,   "LOGNAME"sv, "SHELL"sv,    "TERM"sv,         "LANG"sv,
    "LC_ALL"sv, "LC_CTYPE"sv, "TMPDIR"sv, "PWD"sv,     "HISTFILE"sv, "QUARN_ACTIVE"sv,
    "BASH_SILENCE_DEPRECATION_WARNING"sv,
};

// Passed through from the launcher when it has them.
constexpr std::array TERMINAL_AND_LOCALE_VARIABLES = {"TERM"sv, "LANG"sv, "LC_ALL"sv, "LC_CTYPE"sv};

template <size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> without_repeats(std::vector<std::string> names) {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (std::string& name : names) {
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
    }
    return out;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The portable shell name rule; anything else could not be set or read by a shell.
bool is_valid_name(std::string_view name) {
    if (name.empty()) return false;
    if (!is_ascii_letter(name.front()) && name.front() != '_') return false;
    return std::all_of(name.begin() + 1, name.end(),
                       [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; });
}

// Splits at the first "=" after the first byte, as the standard library's environment readers
// do: a name is never empty, and an entry without such a "=" is not a variable and is left out.
std::optional<ChildEnvironment::Entry> split_entry(std::string_view entry) {
    if (entry.empty()) return std::nullopt;
    size_t eq = entry.find('=', 1);
    if (eq == std::string_view::npos) return std::nullopt;
    return ChildEnvironment::Entry{std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1))};
}

// The launcher's own value, as getenv would find it: the first entry with that name.
std::optional<std::string> lookup(const std::vector<ChildEnvironment::Entry>& parent, std::string_view name) {
    for (const auto& [key, value] : parent) {
        if (key == name) return value;
    }
    return std::nullopt;
}

bool is_bash(std::string_view shell) {
    std::optional<std::string_view> name = file_name(shell);
    return name && *name == "bash";
}

}  // namespace

Result<VariableNames> check_variable_names(std::vector<std::string> env_dir, std::vector<std::string> unset) {
    VariableNames names{without_repeats(std::move(env_dir)), without_repeats(std::move(unset))};
    // Every name's form is judged before any name is compared, so a typo is reported as such.
    for (const std::vector<std::string>* list : {&names.env_dir, &names.unset}) {
        for (const std::string& name : *list) {
            if (!is_valid_name(name)) return LaunchError::invalid_env_name(name);
        }
    }
    for (const std::string& name : names.unset) {
        if (contains(RESERVED_VARIABLES, name)) return LaunchError::reserved_env_unset(name);
        if (std::find(names.env_dir.begin(), names.env_dir.end(), name) != names.env_dir.end()) {
            return LaunchError::env_dir_unset_conflict(name);
        }
    }
    return names;
}

void ChildEnvironment::remove(std::string_view name) {
    std::erase_if(entries_, [&](const Entry& entry) { return entry.first == name; });
}

void ChildEnvironment::set(std::string name, std::string value) {
    remove(name);
    entries_.emplace_back(std::move(name), std::move(value));
}

ChildEnvironment build_child_environment(const std::vector<std::string>& parent, const Account& account,
                                         const std::string& launch_dir,
                                         const std::optional<std::string>& history_file,
                                         const std::optional<std::string>& env_dir_base,
                                         const VariableNames& names) {
    std::vector<ChildEnvironment::Entry> inherited;
    inherited.reserve(parent.size());
    for (const std::string& entry : parent) {
        if (auto pair = split_entry(entry)) inherited.push_back(std::move(*pair));
    }

    ChildEnvironment env(inherited);
    for (std::string_view name : SCRUBBED_VARIABLES) env.remove(name);
    for (const std::string& name : names.unset) env.remove(name);

    env.set("PATH", lookup(inherited, "PATH").value_or(std::string(DEFAULT_PATH)));
    env.set("PWD", launch_dir);
    // The account entry, not $HOME, is the truth; without one the inherited value is all there is.
    if (account.home) env.set("HOME", *account.home);
    env.set("TMPDIR", "/tmp");
    if (history_file) {
        env.set("HISTFILE", *history_file);
    } else {
        env.remove("HISTFILE");
    }
    env.set("SHELL", account.shell);
    env.set("QUARN_ACTIVE", "1");
    // macOS's bash 3.2 prints a notice about zsh at every start unless this is set.
    if (is_bash(account.shell)) {
        env.set("BASH_SILENCE_DEPRECATION_WARNING", "1");
    } else {
        env.remove("BASH_SILENCE_DEPRECATION_WARNING");
    }
    if (account.user) {
        env.set("USER", *account.user);
        env.set("LOGNAME", *account.user);
    }
    for (std::string_view name : TERMINAL_AND_LOCALE_VARIABLES) {
        if (auto value = lookup(inherited, name)) env.set(std::string(name), std::move(*value));
    }
    // Last, so that a variable the caller asked to redirect wins over every value above.
    if (env_dir_base) {
        for (const std::string& name : names.env_dir) env.set(name, join_path(*env_dir_base, name));
    }
    return env;
}

std::vector<std::string> current_environment() {
    std::vector<std::string> out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) out.emplace_back(*entry);
    return out;
}

}  // namespace quarn
