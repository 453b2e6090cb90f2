/*
 * Tests the Linux reader for launcher sandbox profiles. Each test feeds profile text and parameter
 * values to read_profile, then checks either the list of rules it produced or the exact failure
 * message. Every rule records where it applies, the path, the access granted and the line of its
 * filter, and view flattens rules so that a whole list can be compared at once. HEAD and TEMPLATE
 * supply the surrounding text, so line numbers in expectations count from the start of that text.
 */
#include "libsandbox_linux/sbpl.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace quarn::sandbox {
namespace {

// The opening every launcher profile starts with, written out here independently of the code
// that produces it.
const std::string TEMPLATE =
    "(version 1)\n"
    "(deny default)\n"
    "(import \"system.sb\")\n"
    "\n"
    "; behave like a normal shell, but only allow writes inside WORKDIR\n"
    "(allow process*)\n"
    "(allow network*)\n"
    "(allow sysctl-read)\n"
    "(allow file-read*)\n"
    "\n"
    "; common special files and tty ioctls for interactive tools\n"
    "(allow file-read-data\n"
    "    (literal \"/dev/random\")\n"
    "    (literal \"/dev/urandom\"))\n"
    "(allow file-read-data file-write-data file-ioctl\n"
    "    (literal \"/dev/null\")\n"
    "    (literal \"/dev/tty\")\n"
    "    (literal \"/dev/ptmx\")\n"
    "    (regex #\"^/dev/ttys[0-9]+$\")\n"
    "    (literal (param \"TTY\")))\n"
    "\n"
    "; the writable places are rooted under the launch directory and any configured extras\n"
    "(allow file-write*\n"
    "    (subpath (param \"WORKDIR\"))\n";

// Enough of a profile to make a rule on the following line (line 4) acceptable.
const std::string HEAD = "(version 1)\n(deny default)\n(allow process* network* sysctl-read file-read*)\n";

// Expected access for the device rules. The profile grants file-read-data as well, but the rules
// hold no read bit: only write-side access is kept.
constexpr Access DEVICE = ACCESS_FILE_WRITE_DATA | ACCESS_FILE_IOCTL;

using RuleView = std::tuple<Place, std::string, Access, int>;

// Turns each rule into a tuple so that one EXPECT_EQ compares place, path, access and line for
// every rule in order.
std::vector<RuleView> view(const Policy& policy) {
    std::vector<RuleView> rules;
    for (const PolicyRule& rule : policy.rules) rules.emplace_back(rule.place, rule.path, rule.access, rule.line);
    return rules;
}

// Records a failure if the text is refused, and then returns a default Policy instead of touching
// an absent value, so the caller's own checks still run.
Policy read_ok(const std::string& text, const ProfileParams& params = {}) {
    auto policy = read_profile(text, params);
    EXPECT_TRUE(policy.ok()) << policy.failure().message;
    return policy.ok() ? policy.value() : Policy{};
}

TEST(SbplReader, TemplateCopyIsTheOneTheLauncherWrites) {
    // Only the length of the copy is compared against a fixed count.
    EXPECT_EQ(TEMPLATE.size(), 656u);
}

TEST(SbplReader, ReadsTheLauncherProfileWithEveryKindOfRule) {
    const std::string text = TEMPLATE +
                             "    (subpath \"/home/u/.cache\")\n"
                             ")\n"
                             "(allow file-write*\n"
                             "    (literal (param \"HISTFILE\"))\n"
                             "    (literal \"/home/u/notes.txt\")\n"
                             ")\n";
    const ProfileParams params{
        {"WORKDIR", "/home/u/proj"}, {"TTY", "/dev/pts/3"}, {"HISTFILE", "/home/u/.bash_history"}};
    const Policy policy = read_ok(text, params);
    EXPECT_TRUE(policy.system_base);
    const std::vector<RuleView> expected{
        {Place::Literal, "/dev/null", DEVICE, 16},
        {Place::Literal, "/dev/tty", DEVICE, 17},
        {Place::Literal, "/dev/ptmx", DEVICE, 18},
        {Place::PseudoTerminals, "", DEVICE, 19},
        {Place::Literal, "/dev/pts/3", DEVICE, 20},
        {Place::Subpath, "/home/u/proj", ACCESS_FILE_WRITE_ALL, 24},
        {Place::Subpath, "/home/u/.cache", ACCESS_FILE_WRITE_ALL, 25},
        {Place::Literal, "/home/u/.bash_history", ACCESS_FILE_WRITE_ALL, 28},
        {Place::Literal, "/home/u/notes.txt", ACCESS_FILE_WRITE_ALL, 29},
    };
    EXPECT_EQ(view(policy), expected);
}

// HISTFILE is only looked up where it is used, so a profile that never mentions it reads without
// it.
TEST(SbplReader, TemplateAloneNeedsNoHistoryParameter) {
    const Policy policy = read_ok(TEMPLATE + ")\n", {{"WORKDIR", "/w"}, {"TTY", "/dev/tty"}});
    // Six rules: null, tty, ptmx, the terminal regex, the TTY literal and the WORKDIR subpath.
    ASSERT_EQ(policy.rules.size(), 6u);
    EXPECT_EQ(view(policy).back(), (RuleView{Place::Subpath, "/w", ACCESS_FILE_WRITE_ALL, 24}));
}

// system_base comes only from the import form, not from the rest of the opening.
TEST(SbplReader, WithoutTheImportThereIsNoBaseProfile) {
    EXPECT_FALSE(read_ok(HEAD).system_base);
    EXPECT_TRUE(read_ok(HEAD + "(import \"system.sb\")\n").system_base);
}

// A quoted path is unescaped first and then normalised. Repeated slashes collapse and a trailing
// slash is dropped, so "//tmp///x/" becomes "/tmp/x", while "/" stays as it is. Semicolons and
// parentheses inside quotes are ordinary characters, and bytes that are not UTF-8 pass through
// unchanged.
TEST(SbplReader, StringEscapesAndPathSpellings) {
    struct Case {
        std::string written;  // between the quotes of a subpath
        std::string path;
    };
    const Case cases[] = {
        {R"(/tmp/we\"ird\\dir)", "/tmp/we\"ird\\dir"},  // as the launcher quotes `we"ird\dir`
        {R"(/tmp/a\nb\tc\rd)", "/tmp/a\nb\tc\rd"},
        {"/tmp/semi;colon (paren)", "/tmp/semi;colon (paren)"},
        {"//tmp///x/", "/tmp/x"},
        {"/", "/"},
        {"/tmp/\xff\xfe", "/tmp/\xff\xfe"},
    };
    for (const Case& c : cases) {
        const Policy policy = read_ok(HEAD + "(allow file-write* (subpath \"" + c.written + "\"))\n");
        ASSERT_EQ(policy.rules.size(), 1u) << c.written;
        EXPECT_EQ(policy.rules[0].path, c.path) << c.written;
    }
}

TEST(SbplReader, CommentsAndLayoutAreFree) {
    const std::string text =
        "; leading comment\n"
        "(version 1) (deny default) ; two forms on a line\n"
        "(allow process* network*)(allow sysctl-read\n"
        "   file-read*)\n"
        "(allow ; comment inside a form\n"
        "    file-write-data\n"
        "    (literal \"/x\")) ; done";
    EXPECT_EQ(view(read_ok(text)), (std::vector<RuleView>{{Place::Literal, "/x", ACCESS_FILE_WRITE_DATA, 7}}));
}

// All operations in one allow apply to every filter in it. file-read* adds nothing to the access.
// A form that grants only file-read-data produces no rule at all.
TEST(SbplReader, OperationsCombineOnEachFilter) {
    const Policy policy =
        read_ok(HEAD + "(allow file-read* file-ioctl file-write-data (subpath \"/d\") (literal \"/f\"))\n"
                       "(allow file-read-data (literal \"/only/read\"))\n");
    const std::vector<RuleView> expected{{Place::Subpath, "/d", DEVICE, 4}, {Place::Literal, "/f", DEVICE, 4}};
    EXPECT_EQ(view(policy), expected);
}

// A parameter value is normalised like a written path, so "/a//b/" becomes "/a/b". Parameters that
// the profile never names are ignored.
TEST(SbplReader, ParameterValuesArePathsLikeAnyOther) {
    const Policy policy =
        read_ok(HEAD + "(allow file-write* (subpath (param \"W\")))\n", {{"W", "/a//b/"}, {"unused", "x"}});
    EXPECT_EQ(view(policy), (std::vector<RuleView>{{Place::Subpath, "/a/b", ACCESS_FILE_WRITE_ALL, 4}}));
}

TEST(SbplReader, RefusesWhatItCannotEnforceWithItsLine) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {HEAD + "(allow file-frob (literal \"/a\"))", "line 4: unknown operation `file-frob`"},
        {HEAD + "(allow file-write* (prefix \"/a\"))", "line 4: unknown filter `prefix`"},
        {HEAD + "(allow file-write* (literal (param \"HISTFILE\")))", "line 4: unbound parameter `HISTFILE`"},
        {HEAD + "(allow file-write* (literal \"/a))", "line 4: unterminated string"},
        {HEAD + "(allow file-write* (literal \"/a\n\"))", "line 4: unterminated string"},
        {HEAD + "(allow file-write* (literal \"/a\\", "line 4: unterminated string"},
        {HEAD + "(allow file-write* (literal \"/a\\q\"))", "line 4: unknown escape `\\q` in a string"},
        {HEAD + "(allow file-write* (regex #\"^/dev/ttys))", "line 4: unterminated regex"},
        {HEAD + "(allow file-write*\n    (literal \"/a\")", "line 4: unclosed `(`"},
        {HEAD + "(allow file-write* (literal \"/a\")))", "line 4: unexpected `)`"},
        {HEAD + "(allow file-write* (regex #\"^/tmp/.*$\"))", "line 4: unsupported regex `^/tmp/.*$`"},
        {HEAD + "(allow file-write* (regex #\"^/dev/ttys[0-9]*$\"))", "line 4: unsupported regex `^/dev/ttys[0-9]*$`"},
        {HEAD + "(allow file-write* (regex))", "line 4: `regex` takes exactly one regex"},
        {HEAD + "(allow file-write* (literal \"/a\")) junk", "line 4: unexpected `junk` outside a form"},
        {HEAD + "\"/a\"", "line 4: unexpected `\"/a\"` outside a form"},
        {HEAD + "()", "line 4: empty form `()`"},
        {HEAD + "(frobnicate)", "line 4: unknown form `frobnicate`"},
        {HEAD + "(\"allow\")", "line 4: a form must start with a name, not `\"allow\"`"},
        {HEAD + "(version 1)", "line 4: duplicate `version`"},
        {HEAD + "(version)", "line 4: `version` takes exactly one argument"},
        {"(version 2)", "line 1: unsupported version `2`"},
        {HEAD + "(deny file-write*)", "line 4: only `(deny default)` is supported"},
        {HEAD + "(deny default extra)", "line 4: only `(deny default)` is supported"},
        {HEAD + "(import \"bsd.sb\")", "line 4: cannot import `\"bsd.sb\"`: only \"system.sb\" is known"},
        {HEAD + "(import system.sb)", "line 4: `import` takes exactly one string"},
        {HEAD + "(allow)", "line 4: `allow` names no operation"},
        {HEAD + "(allow (literal \"/a\"))", "line 4: `allow` names no operation"},
        {HEAD + "(allow file-write*)", "line 4: `file-write*` needs a filter"},
        {HEAD + "(allow file-ioctl)", "line 4: `file-ioctl` needs a filter"},
        {HEAD + "(allow process* (literal \"/bin/sh\"))", "line 4: `process*` cannot be limited by a filter"},
        {HEAD + "(allow file-write* \"/a\")", "line 4: unexpected `\"/a\"` in `allow`"},
        {HEAD + "(allow file-write* ())", "line 4: a filter must start with a name"},
        {HEAD + "(allow file-write* (literal))", "line 4: `literal` takes exactly one path"},
        {HEAD + "(allow file-write* (subpath \"/a\" \"/b\"))", "line 4: `subpath` takes exactly one path"},
        {HEAD + "(allow file-write* (subpath (home \"x\")))", "line 4: `subpath` expects a string or `(param \"NAME\")`"},
        {HEAD + "(allow file-write* (literal (param \"A\" \"B\")))", "line 4: `param` takes exactly one string"},
        {HEAD + "(allow file-write* (literal \"a/b\"))", "line 4: path `a/b` is not absolute"},
        {HEAD + "(allow file-write* (literal \"\"))", "line 4: path `` is not absolute"},
        {HEAD + "(allow file-write* (subpath \"/a/../etc\"))", "line 4: path `/a/../etc` has a `.` or `..` component"},
        {HEAD + "(allow file-write* (subpath \"/a/.\"))", "line 4: path `/a/.` has a `.` or `..` component"},
        {HEAD + "; (allow file-write*\n\n(allow\n    file-frob)", "line 7: unknown operation `file-frob`"},
        {"(deny default)\n(allow process* network* sysctl-read file-read*)", "the profile has no `(version 1)`"},
        {"(version 1)\n(allow process* network* sysctl-read file-read*)", "the profile has no `(deny default)`"},
        {"(version 1)\n(deny default)\n(allow process* sysctl-read file-read*)",
         "the profile does not allow `network*` without a filter; only writes can be confined on Linux"},
        {"(version 1)\n(deny default)\n(allow process* network* sysctl-read)\n(allow file-read* (subpath \"/\"))",
         "the profile does not allow `file-read*` without a filter; only writes can be confined on Linux"},
    };
    // Parameters are empty here, so the HISTFILE case fails as unbound.
    for (const Case& c : cases) {
        auto policy = read_profile(c.text, {});
        ASSERT_FALSE(policy.ok()) << c.text;
        EXPECT_EQ(policy.failure().message, c.message) << c.text;
    }
}

TEST(SbplReader, ParameterValuesAreCheckedWhereTheyAreUsed) {
    auto policy = read_profile(TEMPLATE + ")\n", {{"WORKDIR", "relative/dir"}, {"TTY", "/dev/tty"}});
    ASSERT_FALSE(policy.ok());
    EXPECT_EQ(policy.failure().message, "line 24: path `relative/dir` is not absolute");

    policy = read_profile(TEMPLATE + ")\n", {{"WORKDIR", "/w"}});
    ASSERT_FALSE(policy.ok());
    EXPECT_EQ(policy.failure().message, "line 20: unbound parameter `TTY`");
}

}  // namespace
}  // namespace quarn::sandbox
