/*
 * Turns the launcher's error values into the text users see. IoError::text renders an errno
 * through the platform's strerror_r, or gives a fixed phrase for the other kinds. The LaunchError
 * factories keep raw path bytes as display text through lossy_text. message() then builds one
 * sentence per kind from first_, second_, context_ and io_.
 */
#include "error.h"

#include <string.h>

#include "bytes.h"

namespace quarn {

std::string IoError::text() const {
    switch (kind) {
        case Kind::Errno: {
            char buffer[256] = {};
            // The GNU strerror_r may return a static string instead of filling the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
            const char* description = strerror_r(code, buffer, sizeof buffer);
#else
            // The XSI strerror_r returns zero when it filled the buffer; any other result falls
            // back to a fixed phrase instead of showing an unfilled buffer.
            const char* description = strerror_r(code, buffer, sizeof buffer) == 0 ? buffer : "Unknown error";
#endif
            // For code 13 the result is the system's description followed by " (os error 13)".
            return std::string(description) + " (os error " + std::to_string(code) + ")";
        }
        case Kind::NotFound:
            return "entity not found";
        case Kind::NulInPath:
            return "file name contained an unexpected NUL byte";
        case Kind::InvalidUtf8:
            return "stream did not contain valid UTF-8";
        case Kind::NulInData:
            return "nul byte found in provided data";
    }
    // Each enumerator returns inside the switch, so this empty string is reached only by a value
    // outside them.
    return {};
}

LaunchError LaunchError::no_home_for_expansion(std::string_view path) {
    return {Kind::NoHomeForExpansion, lossy_text(path)};
}

LaunchError LaunchError::unsupported_home_expansion(std::string_view path) {
    return {Kind::UnsupportedHomeExpansion, lossy_text(path)};
}

LaunchError LaunchError::config_parse(std::string_view path, std::string reason) {
    return {Kind::ConfigParse, lossy_text(path), std::move(reason)};
}

LaunchError LaunchError::config_version(std::string_view path) { return {Kind::ConfigVersion, lossy_text(path)}; }

LaunchError LaunchError::config_write_entry(std::string_view path, std::string_view entry) {
    return {Kind::ConfigWriteEntry, lossy_text(path), lossy_text(entry)};
}

LaunchError LaunchError::os(const char* context, IoError error) {
    LaunchError e(Kind::Os, {});
    // Only the pointer is kept, so the context text must outlive the error; string literals do.
    e.context_ = context;
    e.io_ = error;
    return e;
}

LaunchError io_path_error(const char* context, std::string_view path, IoError error) {
    // Traced through message(): context "read config file", path "/a" and NotFound give "read
    // config file /a: entity not found".
    LaunchError e(LaunchError::Kind::Io, lossy_text(path));
    e.context_ = context;
    e.io_ = error;
    return e;
}

std::string LaunchError::message() const {
    switch (kind_) {
        case Kind::Message:
            return first_;
        case Kind::InvalidEnvName:
            return "invalid environment variable name " + first_;
        case Kind::EnvDirUnsetConflict:
            return "cannot use --env-dir and --unset-env for the same variable " + first_;
        case Kind::ReservedEnvUnset:
            return "cannot unset reserved environment variable " + first_;
        case Kind::NoHomeForExpansion:
            return "cannot expand " + first_ + " without a home directory";
        case Kind::UnsupportedHomeExpansion:
            return "unsupported home expansion in path " + first_;
        case Kind::ConfigParse:
            return "config file " + first_ + ": " + second_;
        case Kind::ConfigVersion:
            return "config file " + first_ + ": version must be 1";
        case Kind::ConfigWriteEntry:
            return "config file " + first_ + ": write entry " + second_ + " must be absolute or start with ~/";
        case Kind::Os:
            // Os errors carry no path, so first_ stays empty and is left out here.
            return std::string(context_) + ": " + io_.text();
        case Kind::Io:
            return std::string(context_) + " " + first_ + ": " + io_.text();
        case Kind::SandboxCompile:
            return first_;
        case Kind::PathNewline:
            return "path contains a newline: " + first_;
    }
    return {};
}

}  // namespace quarn
