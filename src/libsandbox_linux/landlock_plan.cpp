#include "landlock_plan.h"

#include <array>

namespace quarn::sandbox {
namespace {

// The one compatibility table: which write rights each Landlock ABI version added
// (Documentation/userspace-api/landlock.rst). ABI 4 added network rights, 6 scoping and 7
// logging flags; none of them concern writes to files.
struct AbiRights {
    int abi;
    std::uint64_t added;
};
constexpr std::array<AbiRights, 4> WRITE_RIGHTS_BY_ABI{{
    {1, FS_WRITE_FILE | FS_REMOVE_DIR | FS_REMOVE_FILE | FS_MAKE_CHAR | FS_MAKE_DIR | FS_MAKE_REG | FS_MAKE_SOCK |
            FS_MAKE_FIFO | FS_MAKE_BLOCK | FS_MAKE_SYM},
    {2, FS_REFER},
    {3, FS_TRUNCATE},
    {5, FS_IOCTL_DEV},
}};

constexpr std::uint64_t CONTENT_RIGHTS = FS_WRITE_FILE | FS_TRUNCATE;

// The rights a rule of `access` grants. On a tree, file-write* is everything the ruleset
// handles, REFER included so that renames inside it work. On a single file only what Landlock
// can attach to a file remains: its contents can be written, but it cannot be removed or
// replaced (that would need rights on its directory, hence on its neighbours too).
std::uint64_t granted_rights(Access access, bool beneath, std::uint64_t handled) {
    std::uint64_t rights = 0;
    if (access & ACCESS_FILE_WRITE_ALL) rights |= beneath ? handled : CONTENT_RIGHTS;
    if (access & ACCESS_FILE_WRITE_DATA) rights |= CONTENT_RIGHTS;
    if (access & ACCESS_FILE_IOCTL) rights |= FS_IOCTL_DEV;
    return rights & handled;
}

bool lies_within(std::string_view path, std::string_view dir) {
    if (dir == "/") return !path.empty() && path.front() == '/';
    return path.starts_with(dir) && (path.size() == dir.size() || path[dir.size()] == '/');
}

std::string_view parent_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::uint64_t right_needed(WriteOperation operation) {
    switch (operation) {
        case WriteOperation::Write: return FS_WRITE_FILE;
        case WriteOperation::Truncate: return FS_TRUNCATE;
        case WriteOperation::DeviceIoctl: return FS_IOCTL_DEV;
        case WriteOperation::Create: return FS_MAKE_REG;
        case WriteOperation::Remove: return FS_REMOVE_FILE;
    }
    return 0;
}

}  // namespace

std::uint64_t handled_write_rights(int abi) {
    std::uint64_t rights = 0;
    for (const AbiRights& entry : WRITE_RIGHTS_BY_ABI) {
        if (entry.abi <= abi) rights |= entry.added;
    }
    return rights;
}

std::vector<PlannedRule> plan_rules(const Policy& policy, int abi) {
    const std::uint64_t handled = handled_write_rights(abi);
    std::vector<PlannedRule> plan;
    const auto add = [&](std::string path, bool beneath, Access access, IfMissing if_missing, int line) {
        const std::uint64_t rights = granted_rights(access, beneath, handled);
        // A rule granting nothing the kernel handles would change nothing (and is refused by
        // landlock_add_rule), e.g. a device-ioctl rule below ABI 5, where ioctls are not confined.
        if (rights != 0) plan.push_back(PlannedRule{std::move(path), beneath, rights, if_missing, line});
    };
    if (policy.system_base) add(std::string(SHARED_MEMORY_DIR), true, ACCESS_FILE_WRITE_ALL, IfMissing::Skip, 0);
    for (const PolicyRule& rule : policy.rules) {
        switch (rule.place) {
            case Place::Subpath:
                add(rule.path, true, rule.access, IfMissing::Fail, rule.line);
                break;
            case Place::Literal:
                // Only file-write* allows making the file; a data or ioctl rule on a missing device
                // node must not conjure up a regular file in its place.
                add(rule.path, false, rule.access,
                    (rule.access & ACCESS_FILE_WRITE_ALL) ? IfMissing::CreateFile : IfMissing::Skip, rule.line);
                break;
            case Place::PseudoTerminals:
                add(std::string(PSEUDO_TERMINAL_DIR), true, rule.access, IfMissing::Skip, rule.line);
                break;
        }
    }
    return plan;
}

bool may_write(const Policy& policy, WriteOperation operation, std::string_view path, int abi) {
    const std::uint64_t needed = right_needed(operation);
    if ((handled_write_rights(abi) & needed) == 0) return true;
    const bool on_parent = operation == WriteOperation::Create || operation == WriteOperation::Remove;
    const std::string_view target = on_parent ? parent_of(path) : path;
    std::uint64_t granted = 0;
    for (const PlannedRule& rule : plan_rules(policy, abi)) {
        const bool applies = rule.beneath ? lies_within(target, rule.path) : target == rule.path;
        if (applies) granted |= rule.rights;
    }
    return (granted & needed) != 0;
}

}  // namespace quarn::sandbox
