#include "apply.h"

#include <errno.h>
#include <stdlib.h>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/bytes.h"
#include "lib/shell.h"

namespace quarn {
namespace {

// One parameter set of the library and every string handed to it. The library is never relied
// on to copy the strings, so they live until the set has been freed.
class SandboxParams {
public:
    SandboxParams(const SandboxLibrary& library, void* handle) : library_(library), handle_(handle) {}
    SandboxParams(const SandboxParams&) = delete;
    SandboxParams& operator=(const SandboxParams&) = delete;
    ~SandboxParams() {
        library_.free_params(handle_);
        strings_.clear();
    }

    Status set(std::string_view key, std::string value) {
        if (key.find('\0') != std::string_view::npos) return LaunchError::message("sandbox key contains NUL bytes");
        // A std::vector may move its elements when it grows, and moving a short string moves its
        // characters, so each string gets a stable heap home of its own.
        strings_.push_back(std::make_unique<std::string>(key));
        const char* key_string = strings_.back()->c_str();
        strings_.push_back(std::make_unique<std::string>(std::move(value)));
        const char* value_string = strings_.back()->c_str();
        if (library_.set_param(handle_, key_string, value_string) != 0) {
            return LaunchError::os("sandbox_set_param", IoError::from_errno(errno));
        }
        return {};
    }

    void* handle() const { return handle_; }

private:
    const SandboxLibrary& library_;
    void* handle_;
    std::vector<std::unique_ptr<std::string>> strings_;
};

Status bind(SandboxParams& params, std::string_view key, const std::string& value) {
    Result<std::string> c_value = to_c_string(value);
    if (!c_value.ok()) return std::move(c_value.error());
    return params.set(key, std::move(c_value.value()));
}

}  // namespace

Status apply_sandbox(const SandboxLibrary& library, const std::string& profile_text, const std::string& launch_dir,
                     const std::string& tty_path, const std::optional<std::string>& history_file) {
    void* handle = library.create_params();
    if (handle == nullptr) return LaunchError::os("sandbox_create_params", IoError::from_errno(errno));
    SandboxParams params(library, handle);

    if (Status s = bind(params, "WORKDIR", launch_dir)) return s;
    if (Status s = bind(params, "TTY", tty_path)) return s;
    if (history_file) {
        if (Status s = bind(params, "HISTFILE", *history_file)) return s;
    }
    if (profile_text.find('\0') != std::string::npos) {
        return LaunchError::message("sandbox profile contains NUL bytes");
    }
    const std::string profile_string = profile_text;

    char* error_text = nullptr;
    void* compiled = library.compile_string(profile_string.c_str(), params.handle(), &error_text);
    if (compiled == nullptr) {
        if (error_text != nullptr) {
            LaunchError error = LaunchError::sandbox_compile(lossy_text(error_text));
#ifndef __APPLE__
            free(error_text);  // our Linux library hands out malloc'd messages
#endif
            return error;
        }
        return LaunchError::sandbox_compile("sandbox profile compilation failed");
    }
    int rc = library.apply(compiled);
    int apply_errno = errno;
    library.free_profile(compiled);
    if (rc != 0) return LaunchError::os("sandbox_apply", IoError::from_errno(apply_errno));
    return {};
}

}  // namespace quarn
