// The six calls of the sandbox library, over the profile reader, Landlock and the syscall
// filter. Compiling does all the work that can fail for reasons of the profile or the host
// (reading, opening rule targets, building the ruleset and the filter); applying only installs
// what was built.
#include "sandbox.h"

#include <sys/prctl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "landlock.h"
#include "landlock_plan.h"
#include "outcome.h"
#include "sbpl.h"
#include "syscall_filter.h"
#include "unique_fd.h"

struct sandbox_params {
    quarn::sandbox::ProfileParams values;
};

struct sandbox_profile {
    quarn::sandbox::UniqueFd ruleset;
    quarn::sandbox::SyscallFilter filter;
};

namespace quarn::sandbox {
namespace {

Outcome<sandbox_profile*> compile(const char* text, const sandbox_params* params) {
    static const ProfileParams no_params;
    auto policy = read_profile(text, params != nullptr ? params->values : no_params);
    if (!policy.ok()) return policy.failure();

    auto abi = landlock_abi();
    if (!abi.ok()) return abi.failure();

    auto ruleset = build_ruleset(plan_rules(policy.value(), abi.value()), abi.value());
    if (!ruleset.ok()) return ruleset.failure();

    const bool landlock_confines_truncation = (handled_write_rights(abi.value()) & FS_TRUNCATE) != 0;
    auto filter = build_syscall_filter(!landlock_confines_truncation);
    if (!filter.ok()) return filter.failure();

    return new sandbox_profile{std::move(ruleset.value()), std::move(filter.value())};
}

// Error texts are handed over in malloc'ed memory, as the macOS library does; the caller frees them.
void report(char** error, const std::string& message) {
    if (error == nullptr) return;
    *error = strdup(message.c_str());
}

}  // namespace
}  // namespace quarn::sandbox

// No C++ exception may leave these functions: the only one that can arise is an allocation
// failure, reported as ENOMEM.

extern "C" sandbox_params_t sandbox_create_params(void) {
    try {
        return new sandbox_params{};
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return nullptr;
    }
}

extern "C" int sandbox_set_param(sandbox_params_t params, const char* key, const char* value) {
    if (params == nullptr || key == nullptr || value == nullptr) {
        errno = EINVAL;
        return -1;
    }
    try {
        params->values.insert_or_assign(key, value);
        return 0;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return -1;
    }
}

extern "C" sandbox_profile_t sandbox_compile_string(const char* profile, sandbox_params_t params, char** error) {
    if (profile == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    try {
        auto compiled = quarn::sandbox::compile(profile, params);
        if (compiled.ok()) return compiled.value();
        quarn::sandbox::report(error, compiled.failure().message);
        errno = EINVAL;
        return nullptr;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return nullptr;
    }
}

extern "C" int sandbox_apply(sandbox_profile_t profile) {
    if (profile == nullptr || !profile->ruleset.valid()) {
        errno = EINVAL;
        return -1;
    }
    // The ruleset is used once: it is closed whatever happens, so no descriptor of it outlives
    // the call (and none reaches the command).
    quarn::sandbox::UniqueFd ruleset = std::move(profile->ruleset);
    // Required by both seccomp (for an unprivileged caller) and landlock_restrict_self; it also
    // means setuid programs and file capabilities grant nothing inside the sandbox.
    int rc = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    if (rc == 0) rc = profile->filter.load();
    if (rc == 0) rc = quarn::sandbox::restrict_self(ruleset.get());
    const int error = errno;
    ruleset.reset();
    errno = error;
    return rc == 0 ? 0 : -1;
}

extern "C" void sandbox_free_profile(sandbox_profile_t profile) { delete profile; }

extern "C" void sandbox_free_params(sandbox_params_t params) { delete params; }
