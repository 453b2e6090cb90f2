// What a compiled launcher profile lets a command write, checked as behaviour: the profile text
// comes from the launcher's own generator, goes through the Linux reader and the Landlock plan,
// and each row asks whether one write may happen.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "libsandbox_linux/landlock_plan.h"
#include "libsandbox_linux/sbpl.h"
#include "sandbox_macos/profile.h"

namespace quarn::sandbox {
namespace {

constexpr int LATEST_ABI = 7;

Policy launcher_policy(const std::vector<std::string>& directories, const std::vector<std::string>& files,
                       bool with_history) {
    auto text = build_profile(directories, files, with_history);
    EXPECT_TRUE(text.ok());
    ProfileParams params{{"WORKDIR", "/home/u/proj"}, {"TTY", "/dev/pts/3"}};
    if (with_history) params.emplace("HISTFILE", "/home/u/.bash_history");
    auto policy = read_profile(text.value(), params);
    EXPECT_TRUE(policy.ok()) << policy.failure().message;
    return policy.ok() ? policy.value() : Policy{};
}

struct Row {
    WriteOperation operation;
    std::string path;
    bool allowed;
};

const char* name(WriteOperation operation) {
    switch (operation) {
        case WriteOperation::Write: return "write";
        case WriteOperation::Truncate: return "truncate";
        case WriteOperation::DeviceIoctl: return "device ioctl";
        case WriteOperation::Create: return "create";
        case WriteOperation::Remove: return "remove";
    }
    return "?";
}

void check_rows(const Policy& policy, int abi, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        EXPECT_EQ(may_write(policy, row.operation, row.path, abi), row.allowed)
            << name(row.operation) << " " << row.path << " at ABI " << abi;
    }
}

using enum WriteOperation;

TEST(SandboxPolicy, LauncherProfileAllowsWritesOnlyToItsPlaces) {
    const Policy policy = launcher_policy({"/a/b", "/home/u/.cache"}, {"/home/u/notes.txt"}, true);
    check_rows(policy, LATEST_ABI,
               {
                   // the launch directory, as a tree
                   {Write, "/home/u/proj/src/main.c", true},
                   {Truncate, "/home/u/proj/src/main.c", true},
                   {Create, "/home/u/proj/new", true},
                   {Remove, "/home/u/proj/old", true},
                   {DeviceIoctl, "/home/u/proj/dev-node", true},
                   {Create, "/home/u/proj", false},  // making or removing it is a write to its parent
                   {Remove, "/home/u/proj", false},
                   {Write, "/home/u/project/x", false},  // shares a prefix, not a component
                   {Write, "/home/u/proj2", false},
                   {Write, "/home/u/.profile", false},
                   // an extra directory
                   {Write, "/a/b/x", true},
                   {Create, "/a/b/deep/er/x", true},
                   {Write, "/a/bc", false},
                   {Write, "/a/bc/x", false},
                   {Create, "/a/x", false},
                   {Write, "/home/u/.cache/pip/wheel", true},
                   // a writable file: its contents only
                   {Write, "/home/u/notes.txt", true},
                   {Truncate, "/home/u/notes.txt", true},
                   {Write, "/home/u/notes.txt.bak", false},
                   {Write, "/home/u/notes", false},
                   {Remove, "/home/u/notes.txt", false},
                   {Create, "/home/u/notes.txt", false},
                   // the history file
                   {Write, "/home/u/.bash_history", true},
                   {Truncate, "/home/u/.bash_history", true},
                   {Write, "/home/u/.bash_history.new", false},
                   // devices and terminals
                   {Write, "/dev/null", true},
                   {Truncate, "/dev/null", true},
                   {DeviceIoctl, "/dev/null", true},
                   {Write, "/dev/tty", true},
                   {DeviceIoctl, "/dev/tty", true},
                   {Write, "/dev/ptmx", true},
                   {Write, "/dev/pts/3", true},
                   {Write, "/dev/pts/12", true},  // terminals opened later (script, tmux)
                   {DeviceIoctl, "/dev/pts/12", true},
                   {Create, "/dev/pts/99", false},
                   {Write, "/dev/random", false},  // read-only rule
                   {Write, "/dev/urandom", false},
                   {Write, "/dev/sda", false},
                   {DeviceIoctl, "/dev/sda", false},
                   {Create, "/dev/tty", false},
                   // the Linux base profile: shared memory
                   {Write, "/dev/shm/x", true},
                   {Create, "/dev/shm/sem.lock", true},
                   {Remove, "/dev/shm/sem.lock", true},
                   // everything else
                   {Write, "/etc/passwd", false},
                   {Truncate, "/etc/passwd", false},
                   {Remove, "/etc/passwd", false},
                   {Create, "/tmp/x", false},
                   {Write, "/", false},
               });
}

TEST(SandboxPolicy, NoExtrasMeansLaunchDirectoryAndDevicesOnly) {
    const Policy policy = launcher_policy({}, {}, false);
    check_rows(policy, LATEST_ABI,
               {
                   {Write, "/home/u/proj/x", true},
                   {Write, "/home/u/.bash_history", false},
                   {Write, "/home/u/notes.txt", false},
                   {Write, "/dev/null", true},
                   {Write, "/dev/shm/x", true},
               });
}

TEST(SandboxPolicy, SharedMemoryComesFromTheBaseImport) {
    auto policy = read_profile(
        "(version 1)\n(deny default)\n(allow process* network* sysctl-read file-read*)\n"
        "(allow file-write* (subpath \"/w\"))\n",
        {});
    ASSERT_TRUE(policy.ok()) << policy.failure().message;
    check_rows(policy.value(), LATEST_ABI, {{Write, "/w/x", true}, {Write, "/dev/shm/x", false}});
}

TEST(SandboxPolicy, WholeFilesystemWhenTheLaunchDirectoryIsRoot) {
    auto text = build_profile({}, {}, false);
    ASSERT_TRUE(text.ok());
    auto policy = read_profile(text.value(), {{"WORKDIR", "/"}, {"TTY", "/dev/tty"}});
    ASSERT_TRUE(policy.ok()) << policy.failure().message;
    check_rows(policy.value(), LATEST_ABI, {{Write, "/etc/passwd", true}, {Create, "/x", true}});
}

// Older kernels confine fewer kinds of write; what Landlock cannot see there is listed here so
// that the syscall filter's part (truncation) and the accepted gap (device ioctls) stay visible.
TEST(SandboxPolicy, OlderKernelsConfineLess) {
    const Policy policy = launcher_policy({}, {}, true);
    check_rows(policy, 1,
               {
                   {Write, "/etc/passwd", false},
                   {Create, "/tmp/x", false},
                   {Write, "/home/u/proj/x", true},
                   {Truncate, "/etc/passwd", true},  // refused by the syscall filter instead
                   {DeviceIoctl, "/dev/sda", true},
               });
    check_rows(policy, 3, {{Truncate, "/etc/passwd", false}, {Truncate, "/home/u/.bash_history", true},
                           {DeviceIoctl, "/dev/sda", true}});
    check_rows(policy, 5, {{DeviceIoctl, "/dev/sda", false}, {DeviceIoctl, "/dev/pts/5", true}});
}

TEST(SandboxPolicy, HandledRightsFollowTheAbiTable) {
    const std::uint64_t abi1 = FS_WRITE_FILE | FS_REMOVE_DIR | FS_REMOVE_FILE | FS_MAKE_CHAR | FS_MAKE_DIR |
                               FS_MAKE_REG | FS_MAKE_SOCK | FS_MAKE_FIFO | FS_MAKE_BLOCK | FS_MAKE_SYM;
    const std::vector<std::tuple<int, std::uint64_t>> table{
        {0, 0},
        {1, abi1},
        {2, abi1 | FS_REFER},
        {3, abi1 | FS_REFER | FS_TRUNCATE},
        {4, abi1 | FS_REFER | FS_TRUNCATE},
        {5, abi1 | FS_REFER | FS_TRUNCATE | FS_IOCTL_DEV},
        {7, abi1 | FS_REFER | FS_TRUNCATE | FS_IOCTL_DEV},
    };
    for (const auto& [abi, rights] : table) EXPECT_EQ(handled_write_rights(abi), rights) << "ABI " << abi;
}

// Only a file the profile lets the command create (file-write*) is created when missing; a
// missing device node must never be replaced by a regular file, and a missing tree is an error.
TEST(SandboxPolicy, MissingTargetsAreCreatedOnlyForWritableFiles) {
    const Policy policy = launcher_policy({"/a/b"}, {"/home/u/notes.txt"}, true);
    std::vector<std::tuple<std::string, bool, IfMissing>> planned;
    for (const PlannedRule& rule : plan_rules(policy, LATEST_ABI)) {
        planned.emplace_back(rule.path, rule.beneath, rule.if_missing);
    }
    const std::vector<std::tuple<std::string, bool, IfMissing>> expected{
        {"/dev/shm", true, IfMissing::Skip},
        {"/dev/null", false, IfMissing::Skip},
        {"/dev/tty", false, IfMissing::Skip},
        {"/dev/ptmx", false, IfMissing::Skip},
        {"/dev/pts", true, IfMissing::Skip},
        {"/dev/pts/3", false, IfMissing::Skip},
        {"/home/u/proj", true, IfMissing::Fail},
        {"/a/b", true, IfMissing::Fail},
        {"/home/u/.bash_history", false, IfMissing::CreateFile},
        {"/home/u/notes.txt", false, IfMissing::CreateFile},
    };
    EXPECT_EQ(planned, expected);
}

}  // namespace
}  // namespace quarn::sandbox
