/*
 * Fixes the exact text build_profile emits: PROFILE_TEMPLATE verbatim, one subpath rule per
 * directory, a closing parenthesis and, only when there are files or history, a second allow
 * file-write* block. That block lists the HISTFILE parameter literal first and then each file
 * literal. Strings are quoted by quote_profile_string, and paths that no rule can name exactly are
 * refused with an error naming the first such path.
 */
#include "sandbox_macos/profile.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(Profile, TemplateIsExact) {
    // The byte and newline counts pin the template, so any edit to it must change both numbers.
    EXPECT_EQ(PROFILE_TEMPLATE.size(), 656u);
    EXPECT_EQ(std::count(PROFILE_TEMPLATE.begin(), PROFILE_TEMPLATE.end(), '\n'), 24);
    Result<std::string> minimal = build_profile({}, {}, false);
    ASSERT_TRUE(minimal.ok());
    // With nothing to add, the profile is the template plus ")\n": 656 + 2 = 658 bytes.
    EXPECT_EQ(minimal.value().size(), 658u);
    EXPECT_EQ(minimal.value(), std::string(PROFILE_TEMPLATE) + ")\n");
}

TEST(Profile, RulesFollowTheTemplate) {
    const std::string base(PROFILE_TEMPLATE);
    const struct {
        std::vector<std::string> directories, files;
        bool history;
        std::string tail;
    } cases[] = {
        {{}, {}, true, ")\n(allow file-write*\n    (literal (param \"HISTFILE\"))\n)\n"},
        {{}, {"/a/f"}, false, ")\n(allow file-write*\n    (literal \"/a/f\")\n)\n"},
        {{"/Users/a/.cache"},
         {"/Users/a/notes.txt"},
         true,
         "    (subpath \"/Users/a/.cache\")\n)\n(allow file-write*\n    (literal (param \"HISTFILE\"))\n"
         "    (literal \"/Users/a/notes.txt\")\n)\n"},
        {{"/d1", "/d2"}, {}, false, "    (subpath \"/d1\")\n    (subpath \"/d2\")\n)\n"},
        {{"/q\"uote", "/back\\slash", "/both\\\""},
         {},
         false,
         "    (subpath \"/q\\\"uote\")\n    (subpath \"/back\\\\slash\")\n    (subpath \"/both\\\\\\\"\")\n)\n"},
    };
    for (const auto& c : cases) {
        Result<std::string> text = build_profile(c.directories, c.files, c.history);
        ASSERT_TRUE(text.ok());
        EXPECT_EQ(text.value(), base + c.tail);
    }
}

// A carriage return is refused like a newline. Directories are checked before files, and the first
// bad path decides the message: /c\rd is reported although /e\nf follows in files.
TEST(Profile, PathsARuleCannotNameExactlyAreRefused) {
    const struct {
        std::vector<std::string> directories, files;
        std::string message;
    } cases[] = {
        {{"/a\nb"}, {}, "path contains a newline: /a\nb"},
        {{"/ok", "/c\rd"}, {"/e\nf"}, "path contains a newline: /c\rd"},
        {{}, {"/e\nf\xff"}, "path contains a newline: /e\nf\xEF\xBF\xBD"},
        {{"/ok", "/bad\xff"}, {}, "path is not valid UTF-8: /bad\xEF\xBF\xBD"},
        {{}, {"/caf\xc3"}, "path is not valid UTF-8: /caf\xEF\xBF\xBD"},
    };
    // The history flag is true, so the refusal cannot depend on the files block being skipped.
    for (const auto& c : cases) {
        Result<std::string> text = build_profile(c.directories, c.files, true);
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error().message(), c.message);
    }
}

// Backslashes are doubled before quotes are escaped. a\"b becomes a\\\"b, while the other order
// would double the backslash added for the quote.
TEST(QuoteProfileString, DoublesBackslashesBeforeEscapingQuotes) {
    EXPECT_EQ(quote_profile_string("a\\\"b").value(), "a\\\\\\\"b");
    EXPECT_EQ(quote_profile_string("").value(), "");
}

}  // namespace
}  // namespace quarn
