#include "outcome.h"

#include <cstring>

namespace quarn::sandbox {

std::string os_error_text(int code) {
    char buffer[256];
    // GNU strerror_r: returns the message, which may or may not live in `buffer`.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(code) + ")";
}

}  // namespace quarn::sandbox
