// What a sandbox profile allows, once read: the places the command may write to.
//
// Everything else the profiles we accept allow without condition (process, network,
// sysctl-read and file-read operations), so a policy only has to list the exceptions to
// "no writes".
#pragma once

#include <string>
#include <vector>

namespace quarn::sandbox {

// The kinds of place a rule can name.
enum class Place {
    Literal,          // one file, `(literal "...")`
    Subpath,          // a directory and everything below it, `(subpath "...")`
    PseudoTerminals,  // the terminals a program opens for itself, `(regex #"^/dev/ttys[0-9]+$")`
};

// What a rule allows on its place, by the profile operations that named it.
using Access = unsigned;
inline constexpr Access ACCESS_FILE_WRITE_ALL = 1u << 0;   // file-write*: every kind of write
inline constexpr Access ACCESS_FILE_WRITE_DATA = 1u << 1;  // file-write-data: a file's contents
inline constexpr Access ACCESS_FILE_IOCTL = 1u << 2;       // file-ioctl: device ioctls

struct PolicyRule {
    Place place = Place::Literal;
    std::string path;  // absolute, without `.`, `..`, repeated or trailing slashes; empty for PseudoTerminals
    Access access = 0;
    int line = 0;  // where the profile states it, for messages
};

struct Policy {
    // `(import "system.sb")`: the platform's base profile, which on Linux means the places every
    // program expects to be able to write (shared memory).
    bool system_base = false;
    std::vector<PolicyRule> rules;  // in profile order
};

}  // namespace quarn::sandbox
