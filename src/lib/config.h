// Config files: where they are, the default user file, and what one file may contain.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "launch_options.h"

namespace quarn {

inline constexpr std::string_view DEFAULT_XDG_CONFIG_DIRS = "/opt/homebrew/etc/xdg:/usr/local/etc/xdg:/etc/xdg";
extern const std::string_view DEFAULT_CONFIG_TEXT;

struct ConfigFile {
    std::optional<std::uint32_t> version;
    std::vector<std::string> write;
    std::vector<std::string> optional_write;
};

struct LoadedConfig {
    std::vector<std::string> write;
    std::vector<std::string> optional_write;
};

// Parses and checks one config file's text; `path` only names the file in messages.
Result<ConfigFile> parse_config_text(std::string_view path, std::string_view text);

// Reads, parses and checks one config file.
Result<ConfigFile> load_config_file(const std::string& path);

// Every entry must be non-empty and start with "/" or "~".
Status check_entries(std::string_view path, const std::vector<std::string>& entries);

// Replaces a leading "~" or "~/" with the home directory.
Result<std::string> expand_home(const std::string& entry, const std::optional<std::string>& home);

// Candidate system files from $XDG_CONFIG_DIRS (`xdg_config_dirs`, null when unset).
std::vector<std::string> system_config_paths(const char* xdg_config_dirs);

// The candidate user file from $XDG_CONFIG_HOME (`xdg_config_home`, null when unset) or the home.
std::optional<std::string> user_config_path(const char* xdg_config_home, const std::optional<std::string>& home);

// Loads the files `source` selects, creating the default user file on first use.
Result<LoadedConfig> load_config(const ConfigSource& source, const std::optional<std::string>& home);

}  // namespace quarn
