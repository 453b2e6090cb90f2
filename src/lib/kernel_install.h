// --kernel-install: the one machine-wide setting quarn relies on, installed on request.
#pragma once

#include <string>

#include "error.h"

namespace quarn {

inline constexpr const char* SYSCTL_CONFIG_PATH = "/etc/sysctl.d/90-quarn.conf";
extern const std::string_view SYSCTL_CONFIG_TEXT;

// Writes SYSCTL_CONFIG_PATH and runs `sysctl --system` (its output passes through). Returns a
// line saying what was done. Needs root; on macOS it only reports that it is Linux-only.
Result<std::string> install_kernel_settings();

}  // namespace quarn
