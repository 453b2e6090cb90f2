// The Linux sandbox on the running kernel: each test compiles a launcher profile with the
// library's six calls, applies it in a forked child, really tries the writes there and reports
// back what did not behave. Skipped where the kernel has no usable Landlock.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "libsandbox_linux/landlock.h"
#include "libsandbox_linux/sandbox.h"
#include "libsandbox_linux/sbpl.h"
#include "libsandbox_linux/syscall_filter.h"
#include "sandbox_macos/profile.h"

namespace quarn::sandbox {
namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes, giving an empty string when it cannot be opened.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is flushed and closed at the end of the statement, before the next line
// runs.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Runs `body` in a forked child and returns what it reported: empty when every expectation held.
std::string in_child(const std::function<std::string()>& body) {
    int pipe_fds[2];
    // O_CLOEXEC keeps both ends from reaching any program the child might exec.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        // The child closes the read end it does not use and keeps only the write end.
        close(pipe_fds[0]);
        // The body runs only in the child, so a sandbox it applies never confines the test
        // process.
        const std::string report = body();
        std::size_t done = 0;
        while (done < report.size()) {
            const ssize_t n = write(pipe_fds[1], report.data() + done, report.size() - done);
            // A failed write ends the child with status 3, which the parent reports, so a lost
            // report does not pass as empty.
            if (n <= 0) _exit(3);
            done += static_cast<std::size_t>(n);
        }
        // _exit skips exit handlers and the stdio buffers copied from the parent, so the test
        // framework's output is not written a second time by the child.
        _exit(0);
    }
    // The parent must close its own write end, or read would never see end of file while the child
    // lives on.
    close(pipe_fds[1]);
    std::string report;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A crash or a nonzero exit is appended to the report, so an empty report means the body ran
    // to its end.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += "child ended with wait status " + std::to_string(status);
    return report;
}

// Collects, in the child, the expectations that did not hold. errno is read right after each
// attempt.
class Expectations {
public:
    void succeeds(const std::string& what, const std::function<int()>& attempt) {
        if (attempt() < 0) {
            // errno is saved first, because building the message strings may change it.
            const int error = errno;
            report_ += what + ": failed with " + strerror(error) + "\n";
        }
    }
    void refused(const std::string& what, int expected_errno, const std::function<int()>& attempt) {
        const int rc = attempt();
        // errno is read even on success, but is used only when rc is negative.
        const int error = errno;
        if (rc >= 0) {
            report_ += what + ": succeeded\n";
        } else if (error != expected_errno) {
            report_ += what + ": failed with " + strerror(error) + ", expected " + strerror(expected_errno) + "\n";
        }
    }
    void holds(const std::string& what, bool condition) {
        if (!condition) report_ += what + "\n";
    }
    const std::string& report() const { return report_; }

private:
    std::string report_;
};

// Opens and closes; -1 with errno on failure.
int try_open(const std::string& path, int flags) {
    // The mode 0644 matters only when the flags include O_CREAT.
    const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    close(fd);
    return 0;
}

// Opens for writing and writes one byte; a short write also counts as failure.
int try_write(const std::string& path, int flags) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0644);
    if (fd < 0) return -1;
    const ssize_t n = write(fd, "x", 1);
    // close may overwrite errno, so the error from write is put back before returning.
    const int error = errno;
    close(fd);
    errno = error;
    return n == 1 ? 0 : -1;
}

using Params = std::vector<std::pair<std::string, std::string>>;

// The library's own calls, as the launcher makes them. Empty on success, else what failed.
std::string compile_and_apply(const std::string& text, const Params& params) {
    sandbox_params_t handle = sandbox_create_params();
    if (handle == nullptr) return "sandbox_create_params failed";
    // The results of set_param are not checked. A missing binding shows up later as a compile
    // error.
    for (const auto& [key, value] : params) sandbox_set_param(handle, key.c_str(), value.c_str());
    char* error = nullptr;
    sandbox_profile_t profile = sandbox_compile_string(text.c_str(), handle, &error);
    if (profile == nullptr) {
        std::string message = "compile: " + std::string(error != nullptr ? error : "(no message)");
        // The error text belongs to the caller and is released with free.
        free(error);
        sandbox_free_params(handle);
        return message;
    }
    const int rc = sandbox_apply(profile);
    // errno is captured before the free calls can change it.
    const int apply_errno = errno;
    sandbox_free_profile(profile);
    sandbox_free_params(handle);
    return rc == 0 ? "" : std::string("apply: ") + strerror(apply_errno);
}

// The compile error text, or "(compiled)".
std::string compile_error(const std::string& text, const Params& params) {
    sandbox_params_t handle = sandbox_create_params();
    for (const auto& [key, value] : params) sandbox_set_param(handle, key.c_str(), value.c_str());
    char* error = nullptr;
    sandbox_profile_t profile = sandbox_compile_string(text.c_str(), handle, &error);
    // The result is "(compiled)" when a profile came back, otherwise the library's error text or
    // "(no message)".
    std::string result = profile != nullptr ? "(compiled)" : error != nullptr ? error : "(no message)";
    free(error);
    sandbox_free_profile(profile);
    sandbox_free_params(handle);
    return result;
}

std::set<int> open_fds() {
    std::set<int> fds;
    // Each entry in /proc/self/fd is named by its descriptor number.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) fds.insert(std::stoi(entry.path().filename().string()));
    // The iterator's own descriptor appears in the listing but is closed by now, so F_GETFD fails
    // and it is left out.
    std::erase_if(fds, [](int fd) { return fcntl(fd, F_GETFD) < 0; });  // the listing's own descriptor
    return fds;
}

// A pseudo-terminal pair, standing in for the terminal a user would launch from.
struct Pty {
    int master = -1;
    int slave = -1;
    std::string slave_path;
    ~Pty() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
};

bool open_pty(Pty& pty) {
    // O_NOCTTY keeps the new terminal from becoming the test process's controlling terminal.
    pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) return false;
    char name[PATH_MAX];
    if (ptsname_r(pty.master, name, sizeof name) != 0) return false;
    pty.slave_path = name;
    // The slave end is opened the same way, without becoming the controlling terminal and closed
    // on exec.
    pty.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    return pty.slave >= 0;
}

class SandboxKernel : public ::testing::Test {
protected:
    void SetUp() override {
        auto abi = landlock_abi();
        // GTEST_SKIP returns from SetUp before root_ is set, so TearDown's empty check skips the
        // removal.
        if (!abi.ok()) GTEST_SKIP() << "Landlock unavailable: " << abi.failure().message;
        abi_ = abi.value();

        std::string pattern = (fs::temp_directory_path() / "quarn-sandbox-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = fs::canonical(pattern).string();
        // launch and its sub directory serve as WORKDIR, extra is the writable directory, outside
        // must stay read-only, and home holds the history path, which is not created here.
        for (const char* dir : {"/launch", "/launch/sub", "/extra", "/outside", "/home"}) fs::create_directory(root_ + dir);
        write_file(root_ + "/outside/file.txt", "keep");
        write_file(root_ + "/notes.txt", "notes");
        history_ = root_ + "/home/.bash_history";
    }
    void TearDown() override {
        if (!root_.empty()) fs::remove_all(root_);
    }

    // Grants the extra directory and notes.txt. with_history adds the HISTFILE rule, which needs
    // the HISTFILE parameter bound.
    std::string profile(bool with_history = true) {
        auto text = build_profile({root_ + "/extra"}, {root_ + "/notes.txt"}, with_history);
        EXPECT_TRUE(text.ok());
        return text.ok() ? text.value() : std::string();
    }
    // tty defaults to /dev/tty; the terminal tests pass a pseudo-terminal's slave path.
    Params params(const std::string& tty = "/dev/tty") {
        return {{"WORKDIR", root_ + "/launch"}, {"TTY", tty}, {"HISTFILE", history_}};
    }

    int abi_ = 0;
    std::string root_;
    std::string history_;
};

TEST_F(SandboxKernel, WritesOnlyWhereTheProfileAllows) {
    const std::string work = root_ + "/launch";
    const std::string outside = root_ + "/outside";
    // Truncation is Landlock's from ABI 3; before, the syscall filter refuses it.
    const int truncate_errno = abi_ >= 3 ? EACCES : EPERM;
    // Everything below runs after the profile is applied in the child; a compile or apply failure
    // is returned as the whole report.
    const std::string report = in_child([&] {
        if (std::string failed = compile_and_apply(profile(), params()); !failed.empty()) return failed;
        Expectations expect;
        expect.succeeds("create in the launch directory", [&] { return try_write(work + "/new.txt", O_CREAT); });
        expect.succeeds("mkdir in the launch directory", [&] { return mkdir((work + "/d").c_str(), 0755); });
        expect.succeeds("rename across its directories",
                        [&] { return rename((work + "/new.txt").c_str(), (work + "/sub/moved.txt").c_str()); });
        expect.succeeds("truncate inside", [&] { return truncate((work + "/sub/moved.txt").c_str(), 0); });
        expect.succeeds("unlink inside", [&] { return unlink((work + "/sub/moved.txt").c_str()); });
        expect.succeeds("write in the extra directory", [&] { return try_write(root_ + "/extra/x", O_CREAT); });
        expect.succeeds("write the writable file", [&] { return try_write(root_ + "/notes.txt", O_APPEND); });
        expect.succeeds("write the history file", [&] { return try_write(history_, O_APPEND); });
        expect.succeeds("write /dev/null", [&] { return try_write("/dev/null", O_TRUNC); });
        // Reading stays open everywhere; only writes are confined.
        expect.succeeds("read outside", [&] { return read_file(outside + "/file.txt") == "keep" ? 0 : -1; });

        expect.refused("write outside", EACCES, [&] { return try_write(outside + "/file.txt", 0); });
        expect.refused("create outside", EACCES, [&] { return try_write(outside + "/new", O_CREAT); });
        expect.refused("create beside the writable file", EACCES,
                       [&] { return try_write(root_ + "/notes.txt.bak", O_CREAT); });
        expect.refused("create beside the history file", EACCES,
                       [&] { return try_write(history_ + ".new", O_CREAT); });
        // root_/launcher shares a string prefix with root_/launch, so this refusal shows the
        // directory rule matches by path component and not by text prefix.
        expect.refused("create in a sibling sharing the prefix", EACCES,
                       [&] { return try_write(root_ + "/launcher", O_CREAT); });
        expect.refused("unlink outside", EACCES, [&] { return unlink((outside + "/file.txt").c_str()); });
        expect.refused("mkdir outside", EACCES, [&] { return mkdir((outside + "/d").c_str(), 0755); });
        // The literal rule covers writing the file but not removing it from its directory.
        expect.refused("unlink the writable file", EACCES, [&] { return unlink((root_ + "/notes.txt").c_str()); });
        expect.refused("truncate outside", truncate_errno, [&] { return truncate((outside + "/file.txt").c_str(), 0); });
        // A read-only open with O_TRUNC still truncates, so it must be refused with the same errno
        // as truncate.
        expect.refused("open outside read-only with O_TRUNC", truncate_errno,
                       [&] { return try_open(outside + "/file.txt", O_RDONLY | O_TRUNC); });
        return expect.report();
    });
    EXPECT_EQ(report, "");
    // The parent checks after the child is gone that the refused writes left the files as they
    // were.
    EXPECT_EQ(read_file(root_ + "/outside/file.txt"), "keep");
    EXPECT_TRUE(fs::exists(root_ + "/notes.txt"));
}

// The history file does not exist beforehand. After the child runs it must be a regular file with
// mode 0600 holding the one byte the child appended.
TEST_F(SandboxKernel, MissingHistoryFileIsCreatedPrivatelyAndWritable) {
    ASSERT_FALSE(fs::exists(history_));
    const std::string report = in_child([&] {
        if (std::string failed = compile_and_apply(profile(), params()); !failed.empty()) return failed;
        Expectations expect;
        expect.succeeds("append to the history file", [&] { return try_write(history_, O_APPEND); });
        return expect.report();
    });
    EXPECT_EQ(report, "");
    struct stat info {};
    ASSERT_EQ(lstat(history_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(read_file(history_), "x");
}

// A dangling symlink at the history path must not stop compiling, and its target must still not
// exist afterwards.
TEST_F(SandboxKernel, MissingHistoryFileIsNeverCreatedThroughASymlink) {
    const std::string target = root_ + "/outside/planted";
    fs::create_symlink(target, history_);
    EXPECT_EQ(compile_error(profile(), params()), "(compiled)");
    EXPECT_FALSE(fs::exists(target));
}

// A link at the history file's place, planted by an earlier command launched in the home, must
// not open its target to later ones.
TEST_F(SandboxKernel, ExistingHistoryFileLinkGrantsNothingOutside) {
    // The link points at an existing file outside every granted path.
    const std::string target = root_ + "/outside/file.txt";
    fs::create_symlink(target, history_);
    const std::string report = in_child([&] {
        if (std::string failed = compile_and_apply(profile(), params()); !failed.empty()) return failed;
        Expectations expect;
        // Neither the link nor its target may be opened for writing, and the target keeps its
        // content.
        expect.refused("write through the history link", EACCES, [&] { return try_write(history_, O_APPEND); });
        expect.refused("write its target", EACCES, [&] { return try_write(target, O_APPEND); });
        return expect.report();
    });
    EXPECT_EQ(report, "");
    EXPECT_EQ(read_file(target), "keep");
}

// The history path's directory does not exist, so the profile must still compile and apply while
// no rule lets the child create that directory.
TEST_F(SandboxKernel, HistoryFileThatCannotBeCreatedIsLeftOut) {
    history_ = root_ + "/no-such-dir/.bash_history";
    const std::string report = in_child([&] {
        if (std::string failed = compile_and_apply(profile(), params()); !failed.empty()) return failed;
        Expectations expect;
        expect.refused("create the history directory", EACCES,
                       [&] { return mkdir((root_ + "/no-such-dir").c_str(), 0700); });
        return expect.report();
    });
    EXPECT_EQ(report, "");
    EXPECT_FALSE(fs::exists(history_));
}

// The positions in these messages count lines of the generated profile text, so they move whenever
// the template or the rule order changes.
TEST_F(SandboxKernel, CompileErrorsNameTheRuleAndPath) {
    struct Case {
        std::string text;
        Params params;
        std::string message;
    };
    const Case cases[] = {
        {profile(false), {{"WORKDIR", root_ + "/missing"}, {"TTY", "/dev/tty"}},
         "line 24: subpath `" + root_ + "/missing` does not exist"},
        {profile(), {{"WORKDIR", root_ + "/launch"}, {"TTY", "/dev/tty"}, {"HISTFILE", root_ + "/home"}},
         "line 28: literal `" + root_ + "/home` is a directory"},
        {profile(), {{"WORKDIR", root_ + "/launch"}, {"TTY", "/dev/tty"}}, "line 28: unbound parameter `HISTFILE`"},
    };
    for (const Case& c : cases) EXPECT_EQ(compile_error(c.text, c.params), c.message);
}

TEST_F(SandboxKernel, DescriptorsAreCloseOnExecAndGoneAfterApplyOrFree) {
    // The set taken before compiling lets the test tell new descriptors from ones already open.
    const std::set<int> before = open_fds();
    sandbox_params_t handle = sandbox_create_params();
    for (const auto& [key, value] : params()) sandbox_set_param(handle, key.c_str(), value.c_str());
    // A null error pointer is passed, so compiling must work when the caller wants no message.
    sandbox_profile_t compiled = sandbox_compile_string(profile().c_str(), handle, nullptr);
    ASSERT_NE(compiled, nullptr);
    int held = 0;  // the compiled profile holds its ruleset
    for (int fd : open_fds()) {
        if (before.contains(fd)) continue;
        ++held;
        // A descriptor that would survive exec is reported with the path it points at.
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
    }
    // Exactly one new descriptor may exist while the compiled profile is alive.
    EXPECT_EQ(held, 1);
    sandbox_free_profile(compiled);
    sandbox_free_params(handle);
    // Once the profile and parameters are freed, the open descriptors must match the starting set
    // exactly.
    EXPECT_EQ(open_fds(), before);

    // In a child, applying the profile must leave no descriptor behind either.
    const std::string report = in_child([&] {
        const std::set<int> child_before = open_fds();
        if (std::string failed = compile_and_apply(profile(), params()); !failed.empty()) return failed;
        Expectations expect;
        expect.holds("descriptors left after apply", open_fds() == child_before);
        return expect.report();
    });
    EXPECT_EQ(report, "");
}

TEST_F(SandboxKernel, TerminalsStayUsableButInputCannotBeInjected) {
    Pty pty;
    if (!open_pty(pty)) GTEST_SKIP() << "no pseudo-terminal available";
    const char byte = 'x';
    // When TIOCSTI is already refused outside the sandbox, a refusal inside would prove nothing,
    // so the test is skipped.
    if (ioctl(pty.slave, TIOCSTI, &byte) != 0) GTEST_SKIP() << "TIOCSTI not permitted here: " << strerror(errno);
    // A TIOCLINUX failure outside the sandbox must not be EPERM, so that EPERM in the child can
    // only come from the sandbox.
    const int tioclinux_errno_before = ioctl(pty.slave, TIOCLINUX, &byte) == 0 ? 0 : errno;
    ASSERT_NE(tioclinux_errno_before, EPERM);

    const std::string report = in_child([&] {
        if (std::string failed = compile_and_apply(profile(), params(pty.slave_path)); !failed.empty()) return failed;
        Expectations expect;
        // Opening the terminal must still succeed under the sandbox; O_NOCTTY keeps it from
        // becoming the child's controlling terminal.
        expect.succeeds("open the terminal", [&] { return try_write(pty.slave_path, O_NOCTTY); });
        expect.succeeds("open a new pseudo-terminal", [&] {
            const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (master < 0) return -1;
            char name[PATH_MAX];
            const int rc = grantpt(master) == 0 && unlockpt(master) == 0 && ptsname_r(master, name, sizeof name) == 0
                               ? try_open(name, O_RDWR | O_NOCTTY)
                               : -1;
            close(master);
            return rc;
        });
        // An ordinary terminal ioctl such as reading the window size must still pass the filter.
        expect.succeeds("terminal ioctl", [&] {
            struct winsize size {};
            return ioctl(pty.slave, TIOCGWINSZ, &size);
        });
        // Both input-injecting ioctls must be refused with EPERM even though the terminal itself
        // stays usable.
        expect.refused("TIOCSTI", EPERM, [&] { return ioctl(pty.slave, TIOCSTI, &byte); });
        expect.refused("TIOCLINUX", EPERM, [&] { return ioctl(pty.slave, TIOCLINUX, &byte); });
        // The same call with the upper half of the command word set: the kernel ignores it.
        expect.refused("TIOCSTI with high bits", EPERM,
                       [&] { return static_cast<int>(syscall(SYS_ioctl, pty.slave, 0xffffffff00000000ul | TIOCSTI, &byte)); });
        return expect.report();
    });
    EXPECT_EQ(report, "");
}

#if defined(__x86_64__)
// A 32-bit system call made from the same process (int 0x80) goes through the i386 ABI; the
// filter must cover it too. The result is returned as -errno.
long i386_syscall(long number, long a, long b, long c) {
    long result;
    // On this entry path the kernel does not preserve r8 to r11, so they are listed as clobbered.
    asm volatile("int $0x80" : "=a"(result) : "a"(number), "b"(a), "c"(b), "d"(c) : "memory", "r8", "r9", "r10", "r11");
    return result;
}
// These are the i386 system call numbers, which differ from the x86-64 ones.
constexpr long I386_GETPID = 20;
constexpr long I386_IOCTL = 54;

TEST_F(SandboxKernel, ThirtyTwoBitCallsCannotInjectInput) {
    // If a 32-bit getpid does not return this process's id, the kernel offers no 32-bit calls and
    // the test is skipped.
    if (i386_syscall(I386_GETPID, 0, 0, 0) != getpid()) GTEST_SKIP() << "no 32-bit system calls on this kernel";
    Pty pty;
    if (!open_pty(pty)) GTEST_SKIP() << "no pseudo-terminal available";
    const std::string report = in_child([&] {
        if (std::string failed = compile_and_apply(profile(), params(pty.slave_path)); !failed.empty()) return failed;
        Expectations expect;
        // The byte pointer cannot be passed as a 32-bit value, so an unfiltered call would fail
        // with EFAULT; the filter must answer EPERM first.
        const long rc = i386_syscall(I386_IOCTL, pty.slave, TIOCSTI, 0);
        // Only -EPERM passes; a result of -EFAULT would mean the 32-bit call reached the ioctl
        // unfiltered.
        expect.holds("32-bit TIOCSTI returned " + std::to_string(rc), rc == -EPERM);
        return expect.report();
    });
    EXPECT_EQ(report, "");
}
#endif

// What the filter adds on kernels whose Landlock cannot confine truncation (ABI < 3), checked
// here on its own, without Landlock.
TEST_F(SandboxKernel, TruncationFilterForOldKernels) {
    const std::string file = root_ + "/outside/file.txt";
    const std::string report = in_child([&] {
        // No Landlock is applied in this child, so every refusal below comes from the filter
        // alone.
        auto filter = build_syscall_filter(true);
        if (!filter.ok()) return filter.failure().message;
        // The kernel lets an unprivileged process load a seccomp filter only once no_new_privs is
        // set.
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || filter.value().load() != 0) return std::string("load failed");
        Expectations expect;
        expect.refused("truncate", EPERM, [&] { return truncate(file.c_str(), 0); });
        expect.refused("read-only open with O_TRUNC", EPERM, [&] { return try_open(file, O_RDONLY | O_TRUNC); });
        // Access mode 3, O_ACCMODE, with O_TRUNC must be refused like a read-only open that
        // truncates.
        expect.refused("access mode 3 with O_TRUNC", EPERM, [&] { return try_open(file, O_ACCMODE | O_TRUNC); });
        // openat2 passes its flags in memory, where the filter's argument checks cannot reach, so
        // the whole call is answered with ENOSYS.
        expect.refused("openat2", ENOSYS, [&] {
            open_how how{};
            how.flags = O_RDONLY | O_CLOEXEC;
            const long fd = syscall(SYS_openat2, AT_FDCWD, file.c_str(), &how, sizeof how);
            if (fd >= 0) close(static_cast<int>(fd));
            return static_cast<int>(fd);
        });
        expect.succeeds("read-only open", [&] { return try_open(file, O_RDONLY); });
        // The filter lets write opens with O_TRUNC through. Under the full sandbox Landlock
        // decides them, so with no Landlock applied here the open succeeds.
        expect.succeeds("write open with O_TRUNC (Landlock's to check)", [&] { return try_open(file, O_WRONLY | O_TRUNC); });
        return expect.report();
    });
    EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace quarn::sandbox
