// Byte-string helpers. Paths, arguments and environment entries are std::string holding raw
// bytes; they become text only when a message is built.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarn {

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_utf8(std::string_view bytes);

// `bytes` as UTF-8 text, each maximal invalid subsequence replaced by U+FFFD.
std::string lossy_text(std::string_view bytes);

// Joins like appending one component to a path: `right` replaces `left` when it is absolute;
// otherwise a "/" is inserted unless `left` is empty or already ends with one.
std::string join_path(std::string_view left, std::string_view right);

// The last component of `path`, ignoring repeated slashes, a trailing slash and "." components;
// none when the path ends in ".." or has no component at all ("/" or "").
std::optional<std::string_view> file_name(std::string_view path);

// Component-wise comparisons ("/a/b/" equals "/a//b/."; "/a/bc" is not below "/a/b").
bool path_equal(std::string_view a, std::string_view b);
bool path_at_or_below(std::string_view path, std::string_view base);

// One spelling for all the spellings of a path: path_equal(a, b) exactly when the keys are equal,
// so that a set of keys finds a repeat without comparing against every path seen.
std::string path_key(std::string_view path);

}  // namespace quarn
