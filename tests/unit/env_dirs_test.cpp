/*
 * Tests prepare_env_dirs and ensure_directory against real directories under a fresh temporary
 * root. prepare_env_dirs(base, names) is expected to give one of three results: the path
 * base/.quarn once that directory and one subdirectory per name exist, none when there are no
 * names, or an error whose message names the path that stopped it. The outcome, is_plain_directory
 * and exists helpers turn each result or path check into a single comparable value. Every check
 * uses lstat, so a symlink is judged as a link and never by its target.
 */
#include "lib/env_dirs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace quarn {
namespace {

// A fresh directory per test, removed with everything in it afterwards.
class EnvDirs : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so it needs the string's own mutable
        // buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "quarn-env-dirs-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // canonical resolves any symlink in the temporary directory's path, so each test works on
        // a path with no symlinked component.
        dir = std::filesystem::canonical(pattern).string();
    }
    // remove_all deletes symlinks themselves without following them, so links planted by a test
    // never lead the cleanup outside dir.
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string dir;
};

// A symlink to a directory gives false here, because lstat reports the link and not its target.
bool is_plain_directory(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Folds the three possible results into one string: the error message, the returned path, or
// "none" for an empty optional.
std::string outcome(const Result<std::optional<std::string>>& result) {
    if (!result.ok()) return result.error().message();
    return result.value() ? *result.value() : "none";
}

TEST_F(EnvDirs, CreatesBaseAndOneDirectoryPerName) {
    EXPECT_EQ(outcome(prepare_env_dirs(dir, {"X", "Y"})), dir + "/.quarn");
    EXPECT_TRUE(is_plain_directory(dir + "/.quarn"));
    EXPECT_TRUE(is_plain_directory(dir + "/.quarn/X"));
    EXPECT_TRUE(is_plain_directory(dir + "/.quarn/Y"));
}

// Mode bits and a child directory are changed by hand between two calls, so the second call must
// neither reset the mode nor replace or empty the directories it finds.
TEST_F(EnvDirs, SecondCallFindsThemAndChangesNothing) {
    ASSERT_EQ(outcome(prepare_env_dirs(dir, {"X", "Y"})), dir + "/.quarn");
    ASSERT_EQ(chmod((dir + "/.quarn/X").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/.quarn/X/kept").c_str(), 0700), 0);
    struct stat before;
    ASSERT_EQ(lstat((dir + "/.quarn").c_str(), &before), 0);

    EXPECT_EQ(outcome(prepare_env_dirs(dir, {"X", "Y"})), dir + "/.quarn");

    struct stat after;
    ASSERT_EQ(lstat((dir + "/.quarn").c_str(), &after), 0);
    // An unchanged inode shows that .quarn was kept and not removed and recreated.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, before.st_nlink);  // no directory added or removed inside
    struct stat x;
    ASSERT_EQ(lstat((dir + "/.quarn/X").c_str(), &x), 0);
    EXPECT_EQ(x.st_mode & 07777, 0700u);
    EXPECT_TRUE(is_plain_directory(dir + "/.quarn/X/kept"));
}

// With umask 002 the full mode 0777 becomes 0775, and both the base and the named directory must
// carry exactly that mode.
TEST_F(EnvDirs, CreatedWithFullModeLessTheUmask) {
    mode_t previous = umask(002);
    Result<std::optional<std::string>> result = prepare_env_dirs(dir, {"X"});
    // The old umask is restored before any assertion can end the test early, so later tests see
    // the usual mask.
    umask(previous);
    ASSERT_EQ(outcome(result), dir + "/.quarn");
    for (const char* path : {"/.quarn", "/.quarn/X"}) {
        struct stat st;
        ASSERT_EQ(lstat((dir + path).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0775u) << path;
    }
}

// An empty list must return none without even creating the base.
TEST_F(EnvDirs, NoNamesTouchNothing) {
    EXPECT_EQ(outcome(prepare_env_dirs(dir, {})), "none");
    EXPECT_FALSE(exists(dir + "/.quarn"));
}

TEST_F(EnvDirs, SymlinkedBaseIsRefusedAndNothingCreated) {
    ASSERT_EQ(mkdir((dir + "/target").c_str(), 0700), 0);
    // The relative target "target" resolves beside the link, inside dir.
    ASSERT_EQ(symlink("target", (dir + "/.quarn").c_str()), 0);
    EXPECT_EQ(outcome(prepare_env_dirs(dir, {"X"})), dir + "/.quarn exists and is a symlink; refusing to use it");
    // No X inside the target shows that the refusal came before anything was created through the
    // link.
    EXPECT_FALSE(exists(dir + "/target/X"));
}

TEST_F(EnvDirs, RefusalsByWhatStandsThere) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;  // makes .quarn/X
        std::string suffix;
    };
    const Case cases[] = {
        {"regular file",
         [](const std::string& p) { ASSERT_EQ(close(creat(p.c_str(), 0600)), 0); },
         " exists and is not a directory"},
        {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, " exists and is not a directory"},
        {"dangling symlink",
         [](const std::string& p) { ASSERT_EQ(symlink("nowhere", p.c_str()), 0); },
         " exists and is a symlink; refusing to use it"},
        {"symlink to a directory",
         [](const std::string& p) { ASSERT_EQ(symlink("..", p.c_str()), 0); },
         " exists and is a symlink; refusing to use it"},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty .quarn. The symlink to ".." points at dir, and remove_all
        // deletes only the link.
        std::filesystem::remove_all(dir + "/.quarn");
        ASSERT_EQ(mkdir((dir + "/.quarn").c_str(), 0700), 0);
        c.make(dir + "/.quarn/X");
        // The first refusal ends the work: Y, named after X, is not created.
        EXPECT_EQ(outcome(prepare_env_dirs(dir, {"X", "Y"})), dir + "/.quarn/X" + c.suffix) << c.what;
        EXPECT_FALSE(exists(dir + "/.quarn/Y")) << c.what;
    }
}

TEST_F(EnvDirs, InvalidUtf8InThePathIsShownReplaced) {
    // The lone 0xFF byte makes the launch path invalid UTF-8, and the message is expected to show
    // it as the replacement character EF BF BD.
    std::string launch = dir + "/a\xFF";
    ASSERT_EQ(mkdir(launch.c_str(), 0700), 0);
    ASSERT_EQ(symlink("nowhere", (launch + "/.quarn").c_str()), 0);
    EXPECT_EQ(outcome(prepare_env_dirs(launch, {"X"})),
              dir + "/a\xEF\xBF\xBD/.quarn exists and is a symlink; refusing to use it");
}

// With a regular file as the launch directory, lstat of file/.quarn fails with ENOTDIR instead of
// ENOENT, so this must be reported as an error and not taken to mean the base is missing.
TEST_F(EnvDirs, StatFailureOtherThanMissing) {
    std::string file = dir + "/file";
    ASSERT_EQ(close(creat(file.c_str(), 0600)), 0);
    EXPECT_EQ(outcome(prepare_env_dirs(file, {"X"})),
              "stat directory " + file + "/.quarn: Not a directory (os error 20)");
}

TEST_F(EnvDirs, MissingParentsAreNeverCreated) {
    // A Status that holds a value is an error. mkdir is made only for the last component, so it
    // fails with ENOENT.
    Status status = ensure_directory(dir + "/missing/sub");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->message(), "create directory " + dir + "/missing/sub: No such file or directory (os error 2)");
    EXPECT_FALSE(exists(dir + "/missing"));
}

TEST_F(EnvDirs, EmbeddedNulIsRefusedBeforeTouchingTheDisk) {
    // std::string keeps the NUL, but c_str() would end the path at dir/ok. The check must refuse
    // the name before any call, which the absence of dir/ok confirms.
    std::string path = dir + "/ok";
    path.push_back('\0');
    path += "more";
    Status status = ensure_directory(path);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->message(), "stat directory " + path + ": file name contained an unexpected NUL byte");
    EXPECT_FALSE(exists(dir + "/ok"));
}

}  // namespace
}  // namespace quarn
