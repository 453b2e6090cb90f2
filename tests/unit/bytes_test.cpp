/*
 * Checks the byte and path helpers: lossy UTF-8 conversion and validation, joining paths, taking a
 * path's last name, and component-wise comparison. The last test cross-checks path_key against
 * path_equal over every ordered pair of a fixed sample, because WritablePaths finds repeats by key
 * and any disagreement would let equal paths repeat or merge distinct ones.
 */
#include "lib/bytes.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(LossyText, ReplacesEachMaximalInvalidSubpart) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},                       // truncated sequence: one replacement
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},           // overlong: each byte
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
    };
    // The index in the failure message identifies the case, since several inputs are unprintable.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(lossy_text(cases[i].in), cases[i].out) << i;
    // Above U+10FFFF: the lead byte and each continuation byte are replaced separately.
    EXPECT_EQ(lossy_text("\xF4\x90\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_TRUE(is_utf8("\xF0\x9F\x98\x80"));
    EXPECT_FALSE(is_utf8("\xF0\x9F\x98"));
}

TEST(JoinPath, InsertsOneSeparatorAndLetsAbsolutePathsWin) {
    EXPECT_EQ(join_path("/home/a", ".cache"), "/home/a/.cache");
    EXPECT_EQ(join_path("/home/a/", ".cache"), "/home/a/.cache");
    // An empty tail still gets the separator, giving a trailing slash, while an empty base adds
    // none.
    EXPECT_EQ(join_path("/home/a", ""), "/home/a/");
    EXPECT_EQ(join_path("", ".zsh_history"), ".zsh_history");
    // An absolute second argument replaces the base entirely.
    EXPECT_EQ(join_path("/home/a", "/etc"), "/etc");
}

TEST(FileName, IgnoresSlashesAndDots) {
    const struct {
        std::string path;
        std::optional<std::string_view> name;
    } cases[] = {
        {"/bin/zsh", "zsh"}, {"/usr/local/bin/fish/", "fish"}, {"/bin//bash/.", "bash"},
        {"zsh", "zsh"},      {"/", std::nullopt},              {"", std::nullopt},
        {"/a/..", std::nullopt}, {".", std::nullopt},
    };
    // Trailing slashes and a final . are skipped; a path with no name, or ending in .., yields
    // nullopt instead of a name.
    for (const auto& c : cases) EXPECT_EQ(file_name(c.path), c.name) << c.path;
}

TEST(PathComparison, ComparesWholeComponents) {
    EXPECT_TRUE(path_at_or_below("/a/b/c", "/a/b"));
    EXPECT_TRUE(path_at_or_below("/a/b", "/a/b/"));
    // A plain string-prefix test would accept /a/bc under /a/b; whole components must match.
    EXPECT_FALSE(path_at_or_below("/a/bc", "/a/b"));
    EXPECT_FALSE(path_at_or_below("/a", "/a/b"));
    EXPECT_TRUE(path_at_or_below("/anything", "/"));
    EXPECT_TRUE(path_equal("/a//b/./", "/a/b"));
    // An absolute and a relative spelling never compare equal, even with the same components.
    EXPECT_FALSE(path_equal("/a/b", "a/b"));
}

// Sets of writable paths find repeats by key, so the key must agree with path_equal on every pair.
TEST(PathComparison, KeysAreEqualExactlyForEqualPaths) {
    // Roots, dot components, doubled and trailing slashes, spaces and .. are mixed so that near
    // misses such as /a/b against /a/bc or a/b against /a/b are all compared.
    const std::string paths[] = {"/",     "//",  "/.",    "",       ".",     "./",   "a",     "./a",
                                 "a/.",   "/a",  "/a/",   "/a//b/./", "/a/b", "a/b",  "/a/bc", "/a/b/c",
                                 "/a b",  "/a/b c", "/ab", "/a/./b/.", "../a", "/..", "/a/..", "a//b"};
    for (const std::string& a : paths) {
        for (const std::string& b : paths) {
            // The 24 paths give 576 ordered pairs, self-pairs included, so the check runs in both
            // directions for every pair.
            EXPECT_EQ(path_key(a) == path_key(b), path_equal(a, b)) << '"' << a << "\" vs \"" << b << '"';
        }
    }
}

}  // namespace
}  // namespace quarn
