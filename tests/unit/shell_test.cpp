/*
 * Tests the launch helpers in lib/shell.h. find_shell picks a shell path from a preferred
 * candidate and a fallback. to_c_string and that lookup both refuse NUL bytes. build_child_command
 * turns a LaunchCommand, shell, working directory and ChildEnvironment into a program, argv and
 * sorted environment. choose_history_file maps a shell path to a history file. find_terminal and
 * close_inherited_descriptors change state for the whole process, so their tests run in a forked
 * child that reports only through its exit status.
 */
#include "lib/shell.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>

#include "lib/terminal.h"

namespace quarn {
namespace {

using Args = std::vector<std::string>;

// Gives each test a fresh directory under /tmp holding an executable script named zsh and a file
// without execute bits; TearDown unlinks both first because rmdir only removes an empty directory.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quarn-shell-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        executable_ = dir_ + "/zsh";
        plain_ = dir_ + "/plain";
        std::ofstream(executable_) << "#!/bin/sh\n";
        std::ofstream(plain_) << "not executable\n";
        chmod(executable_.c_str(), 0755);
        chmod(plain_.c_str(), 0644);
    }
    void TearDown() override {
        unlink(executable_.c_str());
        unlink(plain_.c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_, executable_, plain_;
};

TEST_F(ShellTest, TakesTheFirstAbsoluteExecutableCandidate) {
    const std::optional<std::string> none;
    // The first argument wins when it is an absolute executable path; the following lines drop it
    // for one reason each (absent, empty, relative, not executable) and expect the second
    // candidate instead.
    EXPECT_EQ(find_shell(executable_, "/bin/sh").value(), executable_);
    EXPECT_EQ(find_shell(none, executable_).value(), executable_);
    EXPECT_EQ(find_shell(std::string(""), executable_).value(), executable_);
    EXPECT_EQ(find_shell(std::string("zsh"), executable_).value(), executable_);  // never looked up on PATH
    EXPECT_EQ(find_shell(plain_, executable_).value(), executable_);  // not executable: skipped
    EXPECT_EQ(find_shell(dir_, executable_).value(), dir_);           // a searchable directory passes X_OK
    // When neither candidate qualifies the lookup ends at /bin/bash, and the bare name "sh" is not
    // resolved either; this is checked only where /bin/bash can be executed.
    if (access("/bin/bash", X_OK) == 0) {
        EXPECT_EQ(find_shell(plain_, std::string("sh")).value(), "/bin/bash");
    }
}

TEST_F(ShellTest, NulByteStopsTheLookup) {
    // The length constructor keeps the embedded NUL, which the C-string constructor would cut off
    // at "/bin/"; the error wins even though the fallback would qualify.
    Result<std::string> shell = find_shell(std::string("/bin/\0sh", 8), executable_);
    ASSERT_FALSE(shell.ok());
    EXPECT_EQ(shell.error().message(), "paths and arguments cannot contain NUL bytes");
}

TEST(ToCString, RefusesAnyNulByte) {
    EXPECT_EQ(to_c_string("").value(), "");
    EXPECT_FALSE(to_c_string(std::string("abc\0", 4)).ok());
    EXPECT_FALSE(to_c_string(std::string("\0", 1)).ok());
}

TEST(BuildChildCommand, ProgramAndArgumentsPerCommandKind) {
    // B is given twice; the child must see only its later value, 3, with the pairs sorted as A
    // then B.
    ChildEnvironment env({{"B", "2"}, {"A", "1"}, {"B", "3"}});
    const struct {
        LaunchCommand command;
        std::string shell, program;
        Args argv;
    } cases[] = {
        {{LaunchCommand::Kind::InteractiveShell, {}, {}}, "/bin/zsh", "/bin/zsh", {"-zsh", "-i"}},
        {{LaunchCommand::Kind::InteractiveShell, {}, {}}, "/usr/local/bin/fish/", "/usr/local/bin/fish/", {"-fish", "-i"}},
        {{LaunchCommand::Kind::InteractiveShell, {}, {}}, "/", "/", {"-sh", "-i"}},
        {{LaunchCommand::Kind::ShellCommand, "make test", {}}, "/bin/zsh", "/bin/zsh", {"/bin/zsh", "-lc", "make test"}},
        {{LaunchCommand::Kind::Direct, {}, {"ls", "-l"}}, "/bin/zsh", "ls", {"ls", "-l"}},
    };
    for (const auto& c : cases) {
        // Only program and argv vary by kind. An interactive shell keeps its path as the program,
        // and its argv[0] is a dash before the last path component, ignoring a trailing slash, or
        // "-sh" for "/". A shell command runs through "-lc". A direct command runs its own
        // argv[0], and the shell is ignored.
        Result<ChildCommand> child = build_child_command(c.command, c.shell, "/work dir", env);
        ASSERT_TRUE(child.ok());
        EXPECT_EQ(child.value().program, c.program);
        EXPECT_EQ(child.value().argv, c.argv);
        EXPECT_EQ(child.value().working_dir, "/work dir");
        // Ordered by name; a later pair replaces an earlier one.
        using Pairs = std::vector<std::pair<std::string, std::string>>;
        EXPECT_EQ(child.value().environment, (Pairs{{"A", "1"}, {"B", "3"}}));
    }
    // A direct command with no argv has no program to run, so it is refused.
    Result<ChildCommand> empty = build_child_command({LaunchCommand::Kind::Direct, {}, {}}, "/bin/sh", "/", env);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().message(), "direct command cannot be empty");
}

// Only a last component of exactly zsh or bash gets its own file; a suffix, other letter case or
// .. falls back to .sh_history, trailing slashes are ignored on both sides, and an empty home
// leaves a bare relative name.
TEST(ChooseHistoryFile, ByTheShellsFileName) {
    const struct {
        std::string shell, home, history;
    } cases[] = {
        {"/bin/zsh", "/Users/u", "/Users/u/.zsh_history"},
        {"/usr/local/bin/bash", "/Users/u", "/Users/u/.bash_history"},
        {"/opt/homebrew/bin/fish", "/Users/u", "/Users/u/.sh_history"},
        {"/bin/zsh5", "/Users/u", "/Users/u/.sh_history"},
        {"/bin/Zsh", "/Users/u", "/Users/u/.sh_history"},
        {"/bin/bash/", "/Users/u/", "/Users/u/.bash_history"},
        {"/bin/..", "/h", "/h/.sh_history"},
        {"/bin/zsh", "", ".zsh_history"},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_history_file(c.shell, c.home), c.history) << c.shell;
}

TEST(FindTerminal, FallsBackToDevTty) {
    // In a child without a terminal on 0, 1 and 2, the fallback is the only answer.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child points 0, 1 and 2 at /dev/null and exits with 0 only if find_terminal answered
    // /dev/tty; _exit skips the exit handlers and stream flushes copied from the test runner.
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
        _exit(find_terminal() == "/dev/tty" ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(CloseInheritedDescriptors, ClosesEveryInheritedDescriptor) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct rlimit limit {};
        getrlimit(RLIMIT_NOFILE, &limit);
        const struct rlimit original = limit;
        // Under a soft limit of 256 the highest descriptor dup2 can create is 255, so 5 and 255
        // bracket the range that must close while 0 and 2 stay open.
        limit.rlim_cur = 256;
        setrlimit(RLIMIT_NOFILE, &limit);
        int low = dup2(0, 5), high = dup2(0, 255);
        close_inherited_descriptors();
        bool ok = low == 5 && high == 255 && fcntl(5, F_GETFD) == -1 && fcntl(255, F_GETFD) == -1 &&
                  fcntl(0, F_GETFD) != -1 && fcntl(2, F_GETFD) != -1;
#ifdef __linux__
        // A descriptor opened before the soft limit was lowered is above the limit but still open;
        // a command must not inherit it.
        int survivor = dup2(0, 7);
        limit.rlim_cur = 3;
        setrlimit(RLIMIT_NOFILE, &limit);
        close_inherited_descriptors();
        ok = ok && survivor == 7 && fcntl(7, F_GETFD) == -1;
        // Nor one above 65536 under a raised limit (where the hard limit allows one).
        limit = original;
        // Aims for at least 70000 so that 66000 is a valid descriptor, lifting the hard limit if
        // needed; when that is not permitted setrlimit fails and the check is skipped.
        limit.rlim_cur = std::max<rlim_t>(original.rlim_cur, 70000);
        if (limit.rlim_max < limit.rlim_cur) limit.rlim_max = limit.rlim_cur;
        if (setrlimit(RLIMIT_NOFILE, &limit) == 0) {
            int far = dup2(0, 66000);
            close_inherited_descriptors();
            ok = ok && far == 66000 && fcntl(66000, F_GETFD) == -1;
        }
#endif
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace quarn
