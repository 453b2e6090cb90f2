/*
 * Builds a fresh scratch tree of directories, a regular file, a fifo and symlinks under a
 * temporary directory for each fixture test, then checks how single entries resolve and how whole
 * entry lists are collected. describe flattens each single-entry outcome (directory, file, skipped
 * or error message) into one string so that table-driven cases compare with a single EXPECT_EQ.
 * The collection tests show that required entries are handled before optional ones, that
 * duplicates keep their first position, and that the first failure ends the whole collection. A
 * final test without the fixture drives WritablePaths::insert directly to show that paths are
 * compared by whole components.
 */
#include "sandbox_macos/writable_paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace quarn {
namespace {

using Paths = std::vector<std::string>;

// A scratch tree per test:
//   dir/        directory      link-dir -> dir     file    fifo    link-fifo -> fifo
//   other/      directory      nested/inner/       directory inside nested
//   loop-a -> loop-b -> loop-a
class WritablePathsTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, which works because std::string::data()
        // is writable since C++17.
        std::string pattern = (std::filesystem::temp_directory_path() / "quarn-writable-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // Canonicalizing the root makes it already equal the fully resolved form, so expected
        // strings built from root match what resolution returns.
        root = std::filesystem::canonical(pattern).string();
        ASSERT_EQ(mkdir((root + "/dir").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((root + "/other").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((root + "/nested").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((root + "/nested/inner").c_str(), 0700), 0);
        ASSERT_EQ(symlink("dir", (root + "/link-dir").c_str()), 0);
        // creat returns a descriptor that is closed at once; if creat failed, close(-1) fails too
        // and the assertion catches it.
        ASSERT_EQ(close(creat((root + "/file").c_str(), 0600)), 0);
        ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0600), 0);
        ASSERT_EQ(symlink("fifo", (root + "/link-fifo").c_str()), 0);
        // The two links point at each other, so resolving through either fails with too many
        // symbolic links rather than with absence.
        ASSERT_EQ(symlink("loop-b", (root + "/loop-a").c_str()), 0);
        ASSERT_EQ(symlink("loop-a", (root + "/loop-b").c_str()), 0);
    }
    // remove_all deletes the symlinks themselves and does not follow them, so the loop and the
    // fifo link are removed cleanly.
    void TearDown() override { std::filesystem::remove_all(root); }

    std::string root;
};

std::string describe(const Result<WritableEntry>& result) {
    // A failed result is shown as its error message alone, which is why the expected strings below
    // carry no prefix for errors.
    if (!result.ok()) return result.error().message();
    switch (result.value().kind) {
        case WritableEntry::Kind::Directory:
            return "directory " + result.value().path;
        case WritableEntry::Kind::File:
            return "file " + result.value().path;
        case WritableEntry::Kind::Skipped:
            return "skipped" + result.value().path;  // a path here would be a fault
    }
    // Only reachable if kind holds a value outside the three enumerators.
    return "?";
}

TEST_F(WritablePathsTest, ResolveOneEntry) {
    // Shared suffix appended to expected messages for a path that does not exist.
    const std::string enoent = ": No such file or directory (os error 2)";
    struct Case {
        std::string entry;
        bool optional;
        std::string expected;
    };
    // For example, link-dir/ follows the link to dir, and other/../dir/. normalizes to dir, so
    // both report root + "/dir".
    const Case cases[] = {
        {root + "/dir", false, "directory " + root + "/dir"},
        {root + "/link-dir", false, "directory " + root + "/dir"},
        {root + "/link-dir/", true, "directory " + root + "/dir"},
        {root + "/other/../dir/.", false, "directory " + root + "/dir"},
        {root + "/file", false, "file " + root + "/file"},
        {root + "/missing", true, "skipped"},
        {root + "/missing", false, "resolve writable path " + root + "/missing" + enoent},
        {root + "/missing/below", false, "resolve writable path " + root + "/missing/below" + enoent},
        // A leading component that is a file: not there for an optional entry.
        {root + "/file/below", true, "skipped"},
        {root + "/file/below", false,
         "resolve writable path " + root + "/file/below: Not a directory (os error 20)"},
        // Only absence is skipped; other failures may hide a real place.
        {root + "/loop-a/x", true,
         "resolve writable path " + root + "/loop-a/x: Too many levels of symbolic links (os error 40)"},
        {root + "/fifo", true, "skipped"},
        {root + "/link-fifo", false,
         "writable path " + root + "/link-fifo resolves to " + root +
             "/fifo, which is not a regular file or directory"},
        {"/dev/null", false, "writable path /dev/null resolves to /dev/null, which is not a regular file or directory"},
        {"/dev/null", true, "skipped"},
        {"", false, "resolve writable path " + enoent},
        {"", true, "skipped"},
    };
    for (const Case& c : cases) {
        // No home directory is passed because none of these entries begins with a tilde.
        EXPECT_EQ(describe(resolve_writable_entry(c.entry, std::nullopt, c.optional)), c.expected)
            << (c.optional ? "optional " : "required ") << c.entry;
    }
}

TEST_F(WritablePathsTest, EmbeddedNulFailsEvenWhenOptional) {
    std::string entry = root + "/dir";
    // The NUL sits in the middle of the string, so it would cut the path short if passed on as a C
    // string.
    entry.push_back('\0');
    entry += "x";
    for (bool optional : {false, true}) {
        EXPECT_EQ(describe(resolve_writable_entry(entry, std::nullopt, optional)),
                  "resolve writable path " + entry + ": file name contained an unexpected NUL byte");
    }
}

TEST_F(WritablePathsTest, InvalidUtf8IsShownReplaced) {
    // The lone 0xFF byte is not valid UTF-8; the message shows it as the UTF-8 encoding of the
    // replacement character, while the lookup still reports absence.
    EXPECT_EQ(describe(resolve_writable_entry(root + "/\xFF", std::nullopt, false)),
              "resolve writable path " + root + "/\xEF\xBF\xBD: No such file or directory (os error 2)");
}

TEST_F(WritablePathsTest, RelativeEntryResolvesAgainstTheCurrentDirectory) {
    std::string previous = std::filesystem::current_path().string();
    // chdir changes the working directory for the whole process, so it is restored before any
    // assertion that could return early and leave the test inside root.
    ASSERT_EQ(chdir(root.c_str()), 0);
    // link-dir/ resolves to the same dir as "dir" and is dropped as a duplicate; the optional
    // "nested" is appended after the required entries.
    Result<WritablePaths> paths = collect_writable_paths({"dir", "./file", "link-dir/"}, {"nested"}, std::nullopt);
    ASSERT_EQ(chdir(previous.c_str()), 0);
    ASSERT_TRUE(paths.ok()) << paths.error().message();
    EXPECT_EQ(paths.value().directories, (Paths{root + "/dir", root + "/nested"}));
    EXPECT_EQ(paths.value().files, (Paths{root + "/file"}));
}

TEST_F(WritablePathsTest, CollectKeepsFirstNamingAndKeepsListsApart) {
    // Traced: other, link-dir→dir, nested/inner, file, then dir/ repeats dir; among the optional
    // ones missing, fifo and other/x/y are skipped, and dir, file and nested/inner/. are repeats.
    Result<WritablePaths> paths =
        collect_writable_paths({root + "/other", root + "/link-dir", root + "/nested/inner", root + "/file",
                                root + "/dir/", root + "/nested"},
                               {root + "/missing", root + "/dir", root + "/fifo", root + "/other/x/y",
                                root + "/file", root + "/nested/inner/."},
                               std::nullopt);
    ASSERT_TRUE(paths.ok()) << paths.error().message();
    // Nested directories stay separate entries; a file is never folded into a directory.
    EXPECT_EQ(paths.value().directories,
              (Paths{root + "/other", root + "/dir", root + "/nested/inner", root + "/nested"}));
    EXPECT_EQ(paths.value().files, (Paths{root + "/file"}));
}

TEST_F(WritablePathsTest, RequiredEntriesComeBeforeOptionalOnes) {
    // The optional other repeats the required one, so only dir is added after it.
    Result<WritablePaths> paths = collect_writable_paths({root + "/other"}, {root + "/dir", root + "/other"},
                                                         std::nullopt);
    ASSERT_TRUE(paths.ok()) << paths.error().message();
    EXPECT_EQ(paths.value().directories, (Paths{root + "/other", root + "/dir"}));
}

TEST_F(WritablePathsTest, FirstFailureEndsCollection) {
    // dir resolves, then the required missing entry fails, so the fifo and the optional entry are
    // never reached.
    Result<WritablePaths> paths =
        collect_writable_paths({root + "/dir", root + "/missing", root + "/fifo"}, {root + "/file/x"}, std::nullopt);
    ASSERT_FALSE(paths.ok());
    EXPECT_EQ(paths.error().message(),
              "resolve writable path " + root + "/missing: No such file or directory (os error 2)");

    // The optional fifo is skipped, but ~/x cannot be expanded without a home, and that error is
    // not skipped.
    Result<WritablePaths> optional_fails = collect_writable_paths({}, {root + "/fifo", "~/x"}, std::nullopt);
    ASSERT_FALSE(optional_fails.ok());
    EXPECT_EQ(optional_fails.error().message(), "cannot expand ~/x without a home directory");
}

TEST_F(WritablePathsTest, EmptyInputsGiveEmptyLists) {
    Result<WritablePaths> paths = collect_writable_paths({}, {}, std::nullopt);
    ASSERT_TRUE(paths.ok());
    EXPECT_TRUE(paths.value().directories.empty());
    EXPECT_TRUE(paths.value().files.empty());
}

TEST_F(WritablePathsTest, HomeExpansion) {
    const std::optional<std::string> home = root;
    struct Case {
        std::string entry;
        std::optional<std::string> home;
        bool optional;
        std::string expected;
    };
    const Case cases[] = {
        {"~/dir", home, false, "directory " + root + "/dir"},
        {"~", home, false, "directory " + root},
        {"~/missing", home, true, "skipped"},
        {"~/missing", home, false, "resolve writable path " + root + "/missing: No such file or directory (os error 2)"},
        // Expansion errors are never skipped, not even for optional entries.
        {"~/.npm", std::nullopt, true, "cannot expand ~/.npm without a home directory"},
        {"~/.npm", std::nullopt, false, "cannot expand ~/.npm without a home directory"},
        {"~other/dir", home, true, "unsupported home expansion in path ~other/dir"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(resolve_writable_entry(c.entry, c.home, c.optional)), c.expected)
            << (c.optional ? "optional " : "required ") << c.entry;
    }
}

TEST_F(WritablePathsTest, HomeAndAbsoluteFormsCollapse) {
    // ~/dir expands against root, link-dir resolves to the same place, and the optional dir
    // repeats it, leaving one entry.
    Result<WritablePaths> paths =
        collect_writable_paths({"~/dir", root + "/link-dir"}, {root + "/dir"}, std::optional<std::string>(root));
    ASSERT_TRUE(paths.ok()) << paths.error().message();
    EXPECT_EQ(paths.value().directories, (Paths{root + "/dir"}));
}

TEST(WritablePathsInsert, ComparesWholeComponents) {
    WritablePaths paths;
    paths.insert({WritableEntry::Kind::Directory, "/a/b"});
    // A trailing slash names the same directory as /a/b, so this insert adds nothing.
    paths.insert({WritableEntry::Kind::Directory, "/a/b/"});
    // /a/bc shares a string prefix with /a/b but is a different component, so it is kept.
    paths.insert({WritableEntry::Kind::Directory, "/a/bc"});
    // A parent directory is kept as its own entry rather than absorbing /a/b.
    paths.insert({WritableEntry::Kind::Directory, "/a"});
    // Directories and files are kept apart, so the same path may appear in both lists.
    paths.insert({WritableEntry::Kind::File, "/a/b"});
    // The doubled slash names the same file as /a/b, so this insert adds nothing.
    paths.insert({WritableEntry::Kind::File, "/a//b"});
    // A skipped entry adds nothing to either list.
    paths.insert({WritableEntry::Kind::Skipped, ""});
    EXPECT_EQ(paths.directories, (Paths{"/a/b", "/a/bc", "/a"}));
    EXPECT_EQ(paths.files, (Paths{"/a/b"}));
}

}  // namespace
}  // namespace quarn
