// The six calls of the platform sandbox library, as a table so that tests can record them.
// On macOS they are the system's libsandbox; on Linux, our own implementation over Landlock.
#pragma once

namespace quarn {

struct SandboxLibrary {
    void* (*create_params)();
    int (*set_param)(void* params, const char* key, const char* value);
    void* (*compile_string)(const char* profile, void* params, char** error);
    int (*apply)(void* profile);
    void (*free_profile)(void* profile);
    void (*free_params)(void* params);
};

const SandboxLibrary& system_sandbox_library();

}  // namespace quarn
