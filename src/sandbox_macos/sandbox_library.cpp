/*
 * Fills the SandboxLibrary table with the six sandbox calls, built once in a function-local static
 * whose reference stays valid for the program's life. On macOS the entries are libsandbox's own
 * functions; elsewhere they are wrappers over sandbox.h.
 */
#include "sandbox_library.h"

#ifdef __APPLE__
// The platform's libsandbox has no public header; these are its C entry points.
extern "C" {
// Declared with the exact parameter types of the SandboxLibrary fields, so these functions go into
// the table directly.
void* sandbox_create_params(void);
int sandbox_set_param(void* params, const char* key, const char* value);
void* sandbox_compile_string(const char* profile, void* params, char** error);
int sandbox_apply(void* profile);
void sandbox_free_profile(void* profile);
void sandbox_free_params(void* params);
}
#else
#include "sandbox.h"
#endif

namespace quarn {

#ifdef __APPLE__
const SandboxLibrary& system_sandbox_library() {
    static const SandboxLibrary library{sandbox_create_params, sandbox_set_param, sandbox_compile_string,
                                        sandbox_apply,         sandbox_free_profile, sandbox_free_params};
    return library;
}
#else
namespace {
// The sandbox.h functions take typed handles, not void*, so the table's pointer types cannot hold
// them; each wrapper casts the handle back and forwards the call.
void* create_params() { return sandbox_create_params(); }
int set_param(void* params, const char* key, const char* value) {
    return sandbox_set_param(static_cast<sandbox_params_t>(params), key, value);
}
void* compile_string(const char* profile, void* params, char** error) {
    return sandbox_compile_string(profile, static_cast<sandbox_params_t>(params), error);
}
int apply(void* profile) { return sandbox_apply(static_cast<sandbox_profile_t>(profile)); }
void free_profile(void* profile) { sandbox_free_profile(static_cast<sandbox_profile_t>(profile)); }
void free_params(void* params) { sandbox_free_params(static_cast<sandbox_params_t>(params)); }
}  // namespace

const SandboxLibrary& system_sandbox_library() {
    static const SandboxLibrary library{create_params, set_param, compile_string, apply, free_profile, free_params};
    return library;
}
#endif

}  // namespace quarn
