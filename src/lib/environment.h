// The variable names of a request, and the environment the command receives.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "launch_options.h"

namespace quarn {

inline constexpr std::string_view DEFAULT_PATH = "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

struct VariableNames {
    std::vector<std::string> env_dir;
    std::vector<std::string> unset;
};

// Drops repeated names, then checks their form, the reserved names and the overlap, in that order.
Result<VariableNames> check_variable_names(std::vector<std::string> env_dir, std::vector<std::string> unset);

// An ordered list of (name, value) byte-string pairs.
class ChildEnvironment {
public:
    using Entry = std::pair<std::string, std::string>;

    explicit ChildEnvironment(std::vector<Entry> entries = {}) : entries_(std::move(entries)) {}
    void remove(std::string_view name);
    void set(std::string name, std::string value);
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

// `parent` is the launcher's environment as "NAME=VALUE" entries, in the system's order.
ChildEnvironment build_child_environment(const std::vector<std::string>& parent, const Account& account,
                                         const std::string& launch_dir,
                                         const std::optional<std::string>& history_file,
                                         const std::optional<std::string>& env_dir_base,
                                         const VariableNames& names);

// A copy of this process's environment, as build_child_environment takes it.
std::vector<std::string> current_environment();

}  // namespace quarn
