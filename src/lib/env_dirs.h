// Private per-variable directories below the launch directory: {launch_dir}/.quarn/{name}.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "error.h"

namespace quarn {

// Creates .quarn and one directory per name; returns .quarn's path, or none for no names.
Result<std::optional<std::string>> prepare_env_dirs(const std::string& launch_dir,
                                                    const std::vector<std::string>& names);

// Afterwards `path` is a directory that is not a symbolic link; its parent must exist.
Status ensure_directory(const std::string& path);

}  // namespace quarn
