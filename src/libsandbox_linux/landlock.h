// The kernel side of Landlock: which ABI the running kernel offers, a ruleset built from a plan,
// and restricting the calling thread with it.
#pragma once

#include <vector>

#include "landlock_plan.h"
#include "outcome.h"
#include "unique_fd.h"

namespace quarn::sandbox {

// The Landlock ABI version of the running kernel (1 or more). Fails with a message naming the
// cause when Landlock is missing or switched off: a launch must not go on unconfined.
Outcome<int> landlock_abi();

// A ruleset handling handled_write_rights(abi), with one rule per planned rule whose target can
// be reached. Missing targets are treated as each rule's IfMissing says; a missing file that may
// be created is created empty (mode 0600), never through a symbolic link.
Outcome<UniqueFd> build_ruleset(const std::vector<PlannedRule>& plan, int abi);

// Confines the calling thread with the ruleset. The caller must have set no_new_privs.
// 0 on success, else -1 with errno set.
int restrict_self(int ruleset_fd);

}  // namespace quarn::sandbox
