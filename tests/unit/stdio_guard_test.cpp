/*
 * Tests check_standard_streams, which looks at where descriptors 1 and 2 lead. It refuses a
 * regular file outside the launch directory and the writable paths, unless
 * QUARN_ALLOW_STDIO_REDIRECTS is exactly 1. The fixture builds a scratch tree under a resolved
 * temporary directory. Each case hands check_in_child a setup that rearranges the forked child's
 * descriptors or environment. The child sends back "ok" or the refusal message through a pipe, and
 * the tests compare it with text built by outside_message or unknown_path_message.
 */
#include "sandbox_macos/stdio_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace quarn {
namespace {

// Scratch tree:  launch/ (the launch directory, with sub/)   allowed/ (a writable directory)
//                files/ (holds one writable file)   outside/   launch-ish/ (shares a prefix)
class StdioGuard : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "quarn-stdio-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // Resolved because the temporary directory may be reached through a symlink, while the
        // check reports resolved paths in its messages.
        root = std::filesystem::canonical(pattern).string();
        for (const char* name : {"/launch", "/launch/sub", "/allowed", "/files", "/outside", "/launch-ish"}) {
            ASSERT_EQ(mkdir((root + name).c_str(), 0700), 0) << name;
        }
        launch_dir = root + "/launch";
        writable.directories = {root + "/allowed"};
        // Names a file, not its directory; RegularFilesByPlace creates it before use.
        writable.files = {root + "/files/allowed.log"};
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    // The check runs in a child process, which rearranges its own descriptors 0-2 and its own
    // environment with `setup`; the test runner's streams and variables stay as they are.
    // Returns "ok", the error's message, or a note on what went wrong in the child.
    std::string check_in_child(const std::function<bool()>& setup) {
        int report[2];
        if (pipe(report) != 0) return "pipe failed";
        pid_t pid = fork();
        if (pid < 0) return "fork failed";
        if (pid == 0) {
            close(report[0]);
            // Cleared so a value in the runner's environment cannot let a case pass; the Override
            // setups set it again.
            unsetenv("QUARN_ALLOW_STDIO_REDIRECTS");
            std::string text = "setup failed";
            if (setup()) {
                Status status = check_standard_streams(launch_dir, writable);
                // A Status that tests true holds the refusal.
                text = status ? status->message() : "ok";
            }
            ssize_t ignored = write(report[1], text.data(), text.size());
            (void)ignored;
            // Always exits 0 after reporting, so any other status seen by the parent means the
            // child crashed.
            _exit(0);
        }
        // The parent drops its own write end, otherwise read would never see end of file after the
        // child exits.
        close(report[1]);
        std::string text;
        char buffer[512];
        ssize_t n;
        while ((n = read(report[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
        close(report[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
        return text;
    }

    std::string root;
    std::string launch_dir;
    WritablePaths writable;
};

// Opens `path` for writing (creating it) as descriptor `fd`.
bool redirect(int fd, const std::string& path, int flags = O_WRONLY | O_CREAT | O_TRUNC) {
    int opened = open(path.c_str(), flags, 0600);
    if (opened < 0) return false;
    bool ok = dup2(opened, fd) == fd;
    close(opened);
    return ok;
}

std::string outside_message(int fd, const std::string& path) {
    return "fd " + std::to_string(fd) + " is redirected to " + path +
           " outside allowed writable paths; refusing to start (set QUARN_ALLOW_STDIO_REDIRECTS=1 to override)";
}

std::string unknown_path_message(int fd) {
    return "fd " + std::to_string(fd) +
           " is redirected to a regular file outside the sandbox check path; refusing to start";
}

TEST_F(StdioGuard, RegularFilesByPlace) {
    // Creates the one listed writable file; its neighbour in the same directory stays refused, as
    // does launch-ish, which shares only a string prefix with launch.
    ASSERT_EQ(close(creat((root + "/files/allowed.log").c_str(), 0600)), 0);
    struct Case {
        std::string path;
        bool allowed;
    };
    const Case cases[] = {
        {root + "/launch/out.log", true},
        {root + "/launch/sub/out.log", true},
        {root + "/allowed/out.log", true},
        {root + "/files/allowed.log", true},
        {root + "/files/neighbour.log", false},
        {root + "/outside/out.log", false},
        {root + "/launch-ish/out.log", false},  // shares only a prefix with the launch directory
    };
    for (const Case& c : cases) {
        for (int fd : {1, 2}) {
            std::string expected = c.allowed ? "ok" : outside_message(fd, c.path);
            EXPECT_EQ(check_in_child([&] { return redirect(fd, c.path, O_WRONLY | O_CREAT | O_APPEND); }),
                      expected)
                << "fd " << fd << " to " << c.path;
        }
    }
}

// Both streams go outside in the first call and only fd 1 is named, so standard output is checked
// before standard error.
TEST_F(StdioGuard, StandardOutputIsJudgedFirst) {
    EXPECT_EQ(check_in_child([&] {
                  return redirect(2, root + "/outside/err.log") && redirect(1, root + "/outside/out.log");
              }),
              outside_message(1, root + "/outside/out.log"));
    EXPECT_EQ(check_in_child([&] {
                  return redirect(1, root + "/launch/out.log") && redirect(2, root + "/outside/err.log");
              }),
              outside_message(2, root + "/outside/err.log"));
}

TEST_F(StdioGuard, StandardInputIsNotExamined) {
    ASSERT_EQ(close(creat((root + "/outside/in").c_str(), 0600)), 0);
    EXPECT_EQ(check_in_child([&] { return redirect(0, root + "/outside/in", O_RDWR); }), "ok");
}

// A pipe, the /dev/null device and closed descriptors are not regular files, so none of them is
// refused.
TEST_F(StdioGuard, NonFilesPass) {
    EXPECT_EQ(check_in_child([] {
                  int p[2];
                  return pipe(p) == 0 && dup2(p[1], 1) == 1 && dup2(p[1], 2) == 2;
              }),
              "ok");
    EXPECT_EQ(check_in_child([] { return redirect(1, "/dev/null", O_WRONLY) && redirect(2, "/dev/null", O_WRONLY); }),
              "ok");
    EXPECT_EQ(check_in_child([] { return close(1) == 0 && close(2) == 0; }), "ok");
}

TEST_F(StdioGuard, Override) {
    struct Case {
        const char* value;
        bool passes;
    };
    // Only the exact value 1 overrides; a trailing space, a longer number or a word does not.
    const Case cases[] = {{"1", true}, {"0", false}, {"", false}, {"11", false}, {"true", false}, {"1 ", false}};
    const std::string outside = root + "/outside/out.log";
    for (const Case& c : cases) {
        EXPECT_EQ(check_in_child([&] {
                      return setenv("QUARN_ALLOW_STDIO_REDIRECTS", c.value, 1) == 0 && redirect(1, outside);
                  }),
                  c.passes ? "ok" : outside_message(1, outside))
            << "QUARN_ALLOW_STDIO_REDIRECTS=\"" << c.value << "\"";
    }
}

TEST_F(StdioGuard, DeletedFileHasNoPath) {
    const std::string path = root + "/launch/out.log";
    // Unlinking after the open leaves the file without a name, so the unknown-path message appears
    // although it was created in the launch directory.
    EXPECT_EQ(check_in_child([&] { return redirect(1, path) && unlink(path.c_str()) == 0; }),
              unknown_path_message(1));
}

// Unlinked from the launch directory but alive under a name outside it: the old name no longer
// leads to the open file and must not let it pass.
TEST_F(StdioGuard, FileUnlinkedFromLaunchDirButLinkedOutside) {
    const std::string inside = root + "/launch/out.log";
    const std::string outside = root + "/outside/out.log";
    // The file stays reachable only through its outside name, yet the result is the unknown-path
    // message, not the outside one.
    EXPECT_EQ(check_in_child([&] {
                  return redirect(2, inside) && link(inside.c_str(), outside.c_str()) == 0 &&
                         unlink(inside.c_str()) == 0;
              }),
              unknown_path_message(2));
    // Even when a file carrying the kernel's " (deleted)" name stands in the launch directory.
    EXPECT_EQ(check_in_child([&] {
                  // A new outside name is used because the link made in the previous call still
                  // exists; changes to the files outlive each child.
                  return redirect(1, inside) && link(inside.c_str(), (outside + "2").c_str()) == 0 &&
                         unlink(inside.c_str()) == 0 && close(creat((inside + " (deleted)").c_str(), 0600)) == 0;
              }),
              unknown_path_message(1));
}

TEST_F(StdioGuard, FileNamedLikeADeletedOneStillCounts) {
    // A name that really ends in " (deleted)" is judged like any other name, inside or outside.
    EXPECT_EQ(check_in_child([&] { return redirect(1, root + "/launch/out.log (deleted)"); }), "ok");
    EXPECT_EQ(check_in_child([&] { return redirect(1, root + "/outside/out.log (deleted)"); }),
              outside_message(1, root + "/outside/out.log (deleted)"));
}

TEST_F(StdioGuard, JudgedByCanonicalPath) {
    ASSERT_EQ(symlink(root.c_str(), (root + "/launch/back").c_str()), 0);
    ASSERT_EQ(symlink((root + "/launch").c_str(), (root + "/outside/in-launch").c_str()), 0);
    // launch/back leads to the root, so this path resolves into outside/ and is reported in
    // resolved form; outside/in-launch resolves into launch/ and passes.
    EXPECT_EQ(check_in_child([&] { return redirect(1, root + "/launch/back/outside/out.log"); }),
              outside_message(1, root + "/outside/out.log"));
    EXPECT_EQ(check_in_child([&] { return redirect(1, root + "/outside/in-launch/out.log"); }), "ok");
}

TEST_F(StdioGuard, InvalidUtf8IsShownReplaced) {
    // The 0xFF byte in the file name is not valid UTF-8; the expected message carries the three
    // replacement bytes in its place.
    EXPECT_EQ(check_in_child([&] { return redirect(1, root + "/outside/\xFF.log"); }),
              outside_message(1, root + "/outside/\xEF\xBF\xBD.log"));
}

}  // namespace
}  // namespace quarn
