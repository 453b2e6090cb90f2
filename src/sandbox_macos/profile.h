// The sandbox profile text: a fixed template plus one rule per writable place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "../lib/error.h"

namespace quarn {

extern const std::string_view PROFILE_TEMPLATE;

Result<std::string> build_profile(const std::vector<std::string>& directories, const std::vector<std::string>& files,
                                  bool has_history_file);

// Escapes a path for a double-quoted profile string; refuses line feeds and carriage returns.
Result<std::string> quote_profile_string(std::string_view path);

}  // namespace quarn
