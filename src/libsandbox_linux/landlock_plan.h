// Which Landlock rules a policy asks for, on a kernel of a given Landlock ABI version. Pure: the
// same plan serves to build the real ruleset (landlock.h) and to answer "may this write happen?"
// in tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "policy.h"

namespace quarn::sandbox {

// Filesystem access rights of Landlock (include/uapi/linux/landlock.h). Defined here because
// older system headers stop at ABI 2; the values are kernel ABI and never change.
inline constexpr std::uint64_t FS_EXECUTE = 1ull << 0;
inline constexpr std::uint64_t FS_WRITE_FILE = 1ull << 1;
inline constexpr std::uint64_t FS_READ_FILE = 1ull << 2;
inline constexpr std::uint64_t FS_READ_DIR = 1ull << 3;
inline constexpr std::uint64_t FS_REMOVE_DIR = 1ull << 4;
inline constexpr std::uint64_t FS_REMOVE_FILE = 1ull << 5;
inline constexpr std::uint64_t FS_MAKE_CHAR = 1ull << 6;
inline constexpr std::uint64_t FS_MAKE_DIR = 1ull << 7;
inline constexpr std::uint64_t FS_MAKE_REG = 1ull << 8;
inline constexpr std::uint64_t FS_MAKE_SOCK = 1ull << 9;
inline constexpr std::uint64_t FS_MAKE_FIFO = 1ull << 10;
inline constexpr std::uint64_t FS_MAKE_BLOCK = 1ull << 11;
inline constexpr std::uint64_t FS_MAKE_SYM = 1ull << 12;
inline constexpr std::uint64_t FS_REFER = 1ull << 13;      // ABI 2
inline constexpr std::uint64_t FS_TRUNCATE = 1ull << 14;   // ABI 3
inline constexpr std::uint64_t FS_IOCTL_DEV = 1ull << 15;  // ABI 5

// The rights the kernel accepts on a rule whose target is not a directory.
inline constexpr std::uint64_t FS_FILE_RIGHTS = FS_EXECUTE | FS_WRITE_FILE | FS_READ_FILE | FS_TRUNCATE | FS_IOCTL_DEV;

// The write rights a kernel of Landlock ABI `abi` knows; the ruleset handles exactly these, so
// every other access (reading, executing, networking) stays allowed. 0 for abi < 1.
std::uint64_t handled_write_rights(int abi);

// What to do when a rule's target does not exist when the ruleset is built.
enum class IfMissing {
    Fail,        // the profile names a directory tree that is not there
    CreateFile,  // a file the profile allows to create (file-write*): create it empty
    Skip,        // nothing to protect: the place can only appear through a right given elsewhere
};

struct PlannedRule {
    std::string path;
    bool beneath = false;  // the whole tree below path, else only path itself
    std::uint64_t rights = 0;  // already limited to handled_write_rights(abi); never 0
    IfMissing if_missing = IfMissing::Fail;
    int line = 0;  // the profile line the rule comes from, 0 for the base profile
};

// Where the pseudo-terminals of a Linux system live.
inline constexpr std::string_view PSEUDO_TERMINAL_DIR = "/dev/pts";
// What the base profile (`import "system.sb"`) makes writable on Linux: POSIX shared memory and
// semaphores, which e.g. Python's multiprocessing needs.
inline constexpr std::string_view SHARED_MEMORY_DIR = "/dev/shm";

std::vector<PlannedRule> plan_rules(const Policy& policy, int abi);

// The writes tests ask about; each needs one Landlock right, on the path itself or, for entries
// made or removed, on the directory holding it.
enum class WriteOperation {
    Write,        // open for writing
    Truncate,     // truncate(2), ftruncate(2), open with O_TRUNC
    DeviceIoctl,  // an ioctl on a device opened under the sandbox
    Create,       // create a regular file
    Remove,       // unlink a file
};

// Whether the ruleset planned for `policy` at `abi` lets `operation` happen on `path` (absolute,
// normalised), assuming the rule targets exist. A right the kernel does not know is not
// confined by Landlock: for truncation below ABI 3 the syscall filter steps in.
bool may_write(const Policy& policy, WriteOperation operation, std::string_view path, int abi);

}  // namespace quarn::sandbox
