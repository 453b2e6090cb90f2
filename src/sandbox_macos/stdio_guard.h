// Refuses a launch whose standard output or error is a file outside the writable places.
#pragma once

#include <string>

#include "../lib/error.h"
#include "writable_paths.h"

namespace quarn {

// Reads QUARN_ALLOW_STDIO_REDIRECTS; "1" switches the check off.
Status check_standard_streams(const std::string& launch_dir, const WritablePaths& writable);

}  // namespace quarn
