// The small syscall filter that covers what Landlock cannot:
// - the terminal ioctls TIOCSTI and TIOCLINUX, which push input into a terminal (and so run
//   commands outside the sandbox); an inherited terminal is never checked by Landlock;
// - on kernels whose Landlock cannot confine truncation (ABI < 3), truncation by path.
// Everything else is allowed. Refused calls fail with EPERM, except the two whose arguments a
// filter cannot see (openat2, io_uring_setup), which fail with ENOSYS so that programs fall back.
#pragma once

#include <utility>

#include "outcome.h"

namespace quarn::sandbox {

class SyscallFilter {
public:
    explicit SyscallFilter(void* context) : context_(context) {}
    SyscallFilter(SyscallFilter&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}
    SyscallFilter& operator=(SyscallFilter&& other) noexcept;
    SyscallFilter(const SyscallFilter&) = delete;
    SyscallFilter& operator=(const SyscallFilter&) = delete;
    ~SyscallFilter();

    // Installs the filter on the calling thread. 0 on success, else -1 with errno set.
    int load() const;

private:
    void* context_;  // a libseccomp scmp_filter_ctx
};

// `refuse_path_truncation`: also refuse truncate(2) and the opens that truncate without asking
// for write access, for kernels whose Landlock has no TRUNCATE right.
Outcome<SyscallFilter> build_syscall_filter(bool refuse_path_truncation);

}  // namespace quarn::sandbox
