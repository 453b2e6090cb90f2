#include "syscall_filter.h"

#include <fcntl.h>
#include <seccomp.h>
#include <sys/ioctl.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <initializer_list>

namespace quarn::sandbox {
namespace {

// A process may switch to another system-call ABI of the same machine (a 32-bit x86 binary on
// x86_64, an arm binary on aarch64); a filter for the native ABI alone lets those calls through
// unfiltered, or — with libseccomp's default — kills them. So the filter covers the companion
// ABIs too; their ioctl and open flag values are the native ones.
struct CompanionArches {
    std::uint32_t native;
    std::array<std::uint32_t, 2> others;  // 0: none
};
constexpr std::array<CompanionArches, 7> COMPANION_ARCHES{{
    {SCMP_ARCH_X86_64, {SCMP_ARCH_X86, SCMP_ARCH_X32}},
    {SCMP_ARCH_AARCH64, {SCMP_ARCH_ARM, 0}},
    {SCMP_ARCH_S390X, {SCMP_ARCH_S390, 0}},
    {SCMP_ARCH_PPC64, {SCMP_ARCH_PPC, 0}},
    {SCMP_ARCH_MIPS64, {SCMP_ARCH_MIPS, SCMP_ARCH_MIPS64N32}},
    {SCMP_ARCH_MIPSEL64, {SCMP_ARCH_MIPSEL, SCMP_ARCH_MIPSEL64N32}},
    {SCMP_ARCH_PARISC64, {SCMP_ARCH_PARISC, 0}},
}};

class Builder {
public:
    explicit Builder(scmp_filter_ctx context) : context_(context) {}

    // Records the first failure; later calls do nothing.
    void check(int rc, const char* what) {
        if (rc < 0 && !failure_) failure_ = Failure{std::string("cannot build the syscall filter (") + what + "): " +
                                                    os_error_text(-rc)};
    }

    // Refuses `syscall` whose argument `arg` (an int in the kernel, so only its low 32 bits
    // count) equals `value` under `mask`.
    void refuse_when(int syscall, unsigned arg, std::uint32_t mask, std::uint32_t value, const char* what) {
        const scmp_arg_cmp compare{arg, SCMP_CMP_MASKED_EQ, mask, value};
        check(seccomp_rule_add(context_, SCMP_ACT_ERRNO(EPERM), syscall, 1, compare), what);
    }

    void refuse(int syscall, int error, const char* what) {
        check(seccomp_rule_add(context_, SCMP_ACT_ERRNO(error), syscall, 0), what);
    }

    Status failure() const { return failure_; }

private:
    scmp_filter_ctx context_;
    Status failure_;
};

void add_companion_arches(scmp_filter_ctx context) {
    const std::uint32_t native = seccomp_arch_native();
    for (const CompanionArches& entry : COMPANION_ARCHES) {
        if (entry.native != native) continue;
        for (std::uint32_t arch : entry.others) {
            // An ABI this libseccomp cannot add stays outside the filter, and its system calls
            // then kill the process (the bad-arch action below): nothing gets through unfiltered.
            if (arch != 0) (void)seccomp_arch_add(context, arch);
        }
    }
}

}  // namespace

SyscallFilter& SyscallFilter::operator=(SyscallFilter&& other) noexcept {
    if (this != &other) {
        if (context_ != nullptr) seccomp_release(context_);
        context_ = std::exchange(other.context_, nullptr);
    }
    return *this;
}

SyscallFilter::~SyscallFilter() {
    if (context_ != nullptr) seccomp_release(context_);
}

int SyscallFilter::load() const {
    const int rc = seccomp_load(context_);
    if (rc == 0) return 0;
    errno = -rc;
    return -1;
}

Outcome<SyscallFilter> build_syscall_filter(bool refuse_path_truncation) {
    scmp_filter_ctx context = seccomp_init(SCMP_ACT_ALLOW);
    if (context == nullptr) return Failure{"cannot build the syscall filter: seccomp_init failed"};
    SyscallFilter filter(context);

    Builder build(context);
    // Report the kernel's errno from seccomp_load instead of libseccomp's generic ECANCELED.
    build.check(seccomp_attr_set(context, SCMP_FLTATR_API_SYSRAWRC, 1), "raw return codes");
    build.check(seccomp_attr_set(context, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS), "bad-arch action");
    add_companion_arches(context);

    build.refuse_when(SCMP_SYS(ioctl), 1, 0xffffffffu, TIOCSTI, "ioctl TIOCSTI");
    build.refuse_when(SCMP_SYS(ioctl), 1, 0xffffffffu, TIOCLINUX, "ioctl TIOCLINUX");

    if (refuse_path_truncation) {
        // Before Landlock ABI 3 the kernel checks truncation only as part of opening for writing.
        // That leaves truncate(2) by path, and O_TRUNC on an open without write access (read-only,
        // or access mode 3, which Linux opens with neither), which still truncates.
        build.refuse(SCMP_SYS(truncate), EPERM, "truncate");
        build.refuse(SCMP_SYS(truncate64), EPERM, "truncate64");
        const std::uint32_t mask = O_ACCMODE | O_TRUNC;
        for (std::uint32_t mode : {std::uint32_t{O_RDONLY}, std::uint32_t{O_ACCMODE}}) {
            build.refuse_when(SCMP_SYS(open), 1, mask, O_TRUNC | mode, "open with O_TRUNC");
            build.refuse_when(SCMP_SYS(openat), 2, mask, O_TRUNC | mode, "openat with O_TRUNC");
            build.refuse_when(SCMP_SYS(open_by_handle_at), 2, mask, O_TRUNC | mode, "open_by_handle_at with O_TRUNC");
        }
        // Their flags are out of a filter's sight (in memory, or in an io_uring submission);
        // ENOSYS makes programs fall back to the calls above.
        build.refuse(SCMP_SYS(openat2), ENOSYS, "openat2");
        build.refuse(SCMP_SYS(io_uring_setup), ENOSYS, "io_uring_setup");
    }

    if (Status failed = build.failure()) return *failed;
    return filter;
}

}  // namespace quarn::sandbox
