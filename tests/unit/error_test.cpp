/*
 * Pins the exact text of every LaunchError constructor and of io_path_error, including how an
 * IoError is written: errno-based errors as the system text followed by " (os error N)", other
 * kinds as fixed phrases. Paths and entries show invalid UTF-8 as replacement characters, while
 * other text, such as a newline, a trailing newline or an empty string, passes through unchanged.
 */
#include "lib/error.h"

#include <gtest/gtest.h>
#include <string.h>

namespace quarn {
namespace {

TEST(LaunchErrorMessage, EveryVariantRendersItsTemplate) {
    // Built with strerror so the expected text matches the running C library's wording for this
    // errno.
    const std::string eacces = std::string(strerror(13)) + " (os error 13)";
    const struct {
        LaunchError error;
        std::string message;
    } cases[] = {
        {LaunchError::message(""), ""},
        {LaunchError::message("direct command cannot be empty"), "direct command cannot be empty"},
        {LaunchError::invalid_env_name("1A"), "invalid environment variable name 1A"},
        {LaunchError::env_dir_unset_conflict("FOO"), "cannot use --env-dir and --unset-env for the same variable FOO"},
        {LaunchError::reserved_env_unset("PATH"), "cannot unset reserved environment variable PATH"},
        {LaunchError::no_home_for_expansion("~/x"), "cannot expand ~/x without a home directory"},
        {LaunchError::unsupported_home_expansion("~bob/x"), "unsupported home expansion in path ~bob/x"},
        {LaunchError::config_parse("/c.toml", "reason\n"), "config file /c.toml: reason\n"},
        {LaunchError::config_version("/c.toml"), "config file /c.toml: version must be 1"},
        {LaunchError::config_write_entry("/c.toml", ""), "config file /c.toml: write entry  must be absolute or start with ~/"},
        {LaunchError::os("exec", IoError::from_errno(2)), "exec: No such file or directory (os error 2)"},
        {LaunchError::os("exec", IoError::of(IoError::Kind::NulInData)), "exec: nul byte found in provided data"},
        {io_path_error("read config file", "/c.toml", IoError::from_errno(13)), "read config file /c.toml: " + eacces},
        {io_path_error("read config file", "c", IoError::of(IoError::Kind::NotFound)), "read config file c: entity not found"},
        {io_path_error("read config file", "c", IoError::of(IoError::Kind::InvalidUtf8)),
         "read config file c: stream did not contain valid UTF-8"},
        {io_path_error("resolve writable path", "a", IoError::of(IoError::Kind::NulInPath)),
         "resolve writable path a: file name contained an unexpected NUL byte"},
        {LaunchError::sandbox_compile(""), ""},
        {LaunchError::path_newline("/a\nb"), "path contains a newline: /a\nb"},
    };
    // Each constructor's message must equal its expected string exactly, with no prefix, suffix or
    // trimming.
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.message);
}

// A lone 0xFF byte and the truncated sequences C3 and E2 82 each become one replacement character,
// and this happens in both the path and the entry.
TEST(LaunchErrorMessage, PathsWithInvalidUtf8ShowReplacementCharacters) {
    EXPECT_EQ(io_path_error("stat directory", "/a\xff/b", IoError::from_errno(2)).message(),
              "stat directory /a\xEF\xBF\xBD/b: No such file or directory (os error 2)");
    EXPECT_EQ(LaunchError::config_write_entry("/c\xC3", "x\xE2\x82").message(),
              "config file /c\xEF\xBF\xBD: write entry x\xEF\xBF\xBD must be absolute or start with ~/");
}

}  // namespace
}  // namespace quarn
