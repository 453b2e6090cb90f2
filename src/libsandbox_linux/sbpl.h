// Reader for the part of the macOS sandbox profile language (SBPL) that the launcher writes.
//
// Accepted, at the top level:
//   (version 1)              required, once
//   (deny default)           required; the only deny form
//   (import "system.sb")     the platform's base profile
//   (allow OPERATION... FILTER...)
// with the operations process*, network*, sysctl-read, file-read*, file-read-data,
// file-write-data, file-ioctl and file-write*, and the filters (literal PATH), (subpath PATH)
// and (regex #"^/dev/ttys[0-9]+$"), where PATH is a string or (param "NAME"). Strings know the
// escapes \\ \" \n \t \r; `;` starts a comment that ends with the line.
//
// Linux can only confine writes, so the profile must allow process*, network*, sysctl-read and
// file-read* without a filter; anything this reader cannot turn into an enforceable rule is an
// error naming the construct and its line, never ignored.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "outcome.h"
#include "policy.h"

namespace quarn::sandbox {

// Parameter values bound by the caller, by name.
using ProfileParams = std::map<std::string, std::string, std::less<>>;

// The one regex understood: the names of pseudo-terminals on macOS.
inline constexpr std::string_view PSEUDO_TERMINAL_REGEX = "^/dev/ttys[0-9]+$";

Outcome<Policy> read_profile(std::string_view text, const ProfileParams& params);

}  // namespace quarn::sandbox
