/* libsandbox for Linux: the calls of the macOS sandbox library, implemented over Landlock and
 * seccomp. A profile written in the sandbox profile language is compiled, with its parameters,
 * into a policy of writable places; applying it confines the calling thread and everything it
 * executes afterwards. */
#ifndef QUARN_LIBSANDBOX_LINUX_SANDBOX_H
#define QUARN_LIBSANDBOX_LINUX_SANDBOX_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sandbox_params* sandbox_params_t;
typedef struct sandbox_profile* sandbox_profile_t;

/* A new, empty parameter set; NULL with errno set on failure. */
sandbox_params_t sandbox_create_params(void);
/* Binds key to value; both strings must stay alive until the set is freed. 0 on success. */
int sandbox_set_param(sandbox_params_t params, const char* key, const char* value);
/* Compiles profile text. On failure returns NULL and, where there is one, stores a message
 * (to be released with free) in *error. */
sandbox_profile_t sandbox_compile_string(const char* profile, sandbox_params_t params, char** error);
/* Confines the calling thread (and what it executes) for good. 0 on success, else errno set. */
int sandbox_apply(sandbox_profile_t profile);
void sandbox_free_profile(sandbox_profile_t profile);
void sandbox_free_params(sandbox_params_t params);

#ifdef __cplusplus
}
#endif

#endif
