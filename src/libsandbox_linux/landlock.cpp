#include "landlock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

namespace quarn::sandbox {
namespace {

// The system calls have the same numbers on every architecture (added in Linux 5.13).
#ifndef __NR_landlock_create_ruleset
#define __NR_landlock_create_ruleset 444
#endif
#ifndef __NR_landlock_add_rule
#define __NR_landlock_add_rule 445
#endif
#ifndef __NR_landlock_restrict_self
#define __NR_landlock_restrict_self 446
#endif

constexpr unsigned CREATE_RULESET_VERSION = 1u << 0;
constexpr int RULE_PATH_BENEATH = 1;

// The first member of struct landlock_ruleset_attr. The kernel accepts a shorter struct than its
// own and treats the missing members (network rights, scopes) as zero, which is what we want.
struct RulesetAttr {
    std::uint64_t handled_access_fs;
};

struct __attribute__((packed)) PathBeneathAttr {
    std::uint64_t allowed_access;
    std::int32_t parent_fd;
};

long create_ruleset(const RulesetAttr* attr, std::size_t size, unsigned flags) {
    return syscall(__NR_landlock_create_ruleset, attr, size, flags);
}

std::string ticked(const std::string& path) { return "`" + path + "`"; }

Failure at(int line, const std::string& what) {
    if (line == 0) return {what};
    return {"line " + std::to_string(line) + ": " + what};
}

// The errors that say a path cannot be reached by us, and so not by the sandboxed command either
// (it runs with our credentials and, under no_new_privs, cannot gain others).
bool unreachable(int error) {
    return error == ENOENT || error == ENOTDIR || error == EACCES || error == ELOOP || error == ENAMETOOLONG;
}

// Creates the missing file of a rule so that the rule has something to attach to, and returns
// it; nullopt when it cannot be created. Skipping the rule then is sound: Landlock rules only
// ever grant, and the file could only come into being under the sandbox through a right to make
// files in its directory, which a tree rule would give, and that rule also covers the file.
// O_EXCL|O_NOFOLLOW: a symbolic link planted at the path is never followed to make a file
// elsewhere.
std::optional<UniqueFd> create_missing_file(const PlannedRule& rule) {
    UniqueFd created(open(rule.path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (created.valid()) return created;
    if (errno != EEXIST) return std::nullopt;
    // Made by someone else meanwhile, or a dangling symbolic link: use what is there now (a link
    // itself is left out by add_rule).
    UniqueFd existing(open(rule.path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!existing.valid()) return std::nullopt;
    return existing;
}

// The target of a rule, opened for attaching the rule; nullopt when the rule is to be skipped.
Outcome<std::optional<UniqueFd>> open_target(const PlannedRule& rule) {
    // A single-file rule is about the file at that path, not about whatever a symbolic link there
    // points to: the history file is a literal in the user's home, and a link planted there by an
    // earlier sandboxed command launched in the home would otherwise open its target, anywhere, to
    // every later one. (Writable paths reach us canonical, so only such links are affected.)
    const int follow = rule.beneath ? 0 : O_NOFOLLOW;
    UniqueFd fd(open(rule.path.c_str(), O_PATH | O_CLOEXEC | follow));
    if (fd.valid()) return std::optional<UniqueFd>(std::move(fd));
    const int error = errno;
    if (rule.if_missing == IfMissing::Fail) {
        if (error == ENOENT) return at(rule.line, "subpath " + ticked(rule.path) + " does not exist");
        return at(rule.line, "cannot open " + ticked(rule.path) + ": " + os_error_text(error));
    }
    if (!unreachable(error)) return at(rule.line, "cannot open " + ticked(rule.path) + ": " + os_error_text(error));
    if (error == ENOENT && rule.if_missing == IfMissing::CreateFile) return create_missing_file(rule);
    return std::optional<UniqueFd>();
}

Status add_rule(int ruleset_fd, const PlannedRule& rule) {
    auto target = open_target(rule);
    if (!target.ok()) return target.failure();
    if (!target.value()) return {};
    const int fd = target.value()->get();

    struct stat info {};
    if (fstat(fd, &info) != 0) return at(rule.line, "cannot inspect " + ticked(rule.path) + ": " + os_error_text(errno));
    std::uint64_t rights = rule.rights;
    // A link named by a single-file rule: writing through it must stay refused, and a rule on the
    // link itself would govern nothing opened through it, so the rule is left out.
    if (S_ISLNK(info.st_mode)) return {};
    if (S_ISDIR(info.st_mode)) {
        // A rule on a directory covers everything below it: a single-file rule must not.
        if (!rule.beneath) return at(rule.line, "literal " + ticked(rule.path) + " is a directory");
    } else {
        // A tree rule naming a file covers that file only; the kernel refuses directory rights on it.
        rights &= FS_FILE_RIGHTS;
        if (rights == 0) return {};
    }

    const PathBeneathAttr attr{rights, fd};
    if (syscall(__NR_landlock_add_rule, ruleset_fd, RULE_PATH_BENEATH, &attr, 0) != 0) {
        return at(rule.line, "cannot add a Landlock rule for " + ticked(rule.path) + ": " + os_error_text(errno));
    }
    return {};
}

}  // namespace

Outcome<int> landlock_abi() {
    const long abi = create_ruleset(nullptr, 0, CREATE_RULESET_VERSION);
    if (abi >= 1) return static_cast<int>(abi);
    const int error = errno;
    if (error == ENOSYS) return Failure{"this kernel has no Landlock support"};
    if (error == EOPNOTSUPP) return Failure{"Landlock is disabled; add landlock to the kernel's lsm= boot parameter"};
    return Failure{"cannot use Landlock: " + os_error_text(error)};
}

Outcome<UniqueFd> build_ruleset(const std::vector<PlannedRule>& plan, int abi) {
    const RulesetAttr attr{handled_write_rights(abi)};
    // The kernel makes ruleset descriptors close-on-exec.
    UniqueFd ruleset(static_cast<int>(create_ruleset(&attr, sizeof attr, 0)));
    if (!ruleset.valid()) return Failure{"landlock_create_ruleset: " + os_error_text(errno)};
    for (const PlannedRule& rule : plan) {
        if (Status failed = add_rule(ruleset.get(), rule)) return *failed;
    }
    return ruleset;
}

int restrict_self(int ruleset_fd) { return static_cast<int>(syscall(__NR_landlock_restrict_self, ruleset_fd, 0)); }

}  // namespace quarn::sandbox
