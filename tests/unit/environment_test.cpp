/*
 * Tests how a child process's environment is assembled. check_variable_names validates the
 * --env-dir and --unset-env names, checks them against each other and removes repeats, giving
 * VariableNames. ChildEnvironment is an ordered list of name/value entries with set and remove.
 * build_child_environment merges the parent's raw NAME=VALUE strings, an Account, the launch
 * directory, an optional history path, an optional env-dir base and the checked names into that
 * list. Because an environment may repeat a name, value_of reads the first copy and count_of
 * counts all copies. Expected lists are compared whole, so they fix the order as well as the
 * content.
 */
#include "lib/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

namespace quarn {
namespace {

using Entries = std::vector<ChildEnvironment::Entry>;

// "ok" or the error's message, so that one comparison shows both the outcome and the text.
std::string outcome(const Result<VariableNames>& result) { return result.ok() ? "ok" : result.error().message(); }

// The accepted names start with an ASCII letter or underscore and continue with ASCII letters,
// digits or underscores. Each rejected one breaks that form, including names with non-ASCII
// letters.
TEST(EnvironmentNames, NameForm) {
    struct Case {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"A", true},     {"_", true},      {"_1", true},  {"a_b", true},   {"PATH2", true},
        {"", false},     {"1A", false},    {"A-B", false}, {"\xC3\x84", false} /* Ä */,
        {"A B", false},  {"A=B", false},   {"A.B", false}, {"A\xC3\x84", false},
    };
    for (const Case& c : cases) {
        // The name is appended to the message as it stands, so the empty name yields the message
        // with a trailing space.
        std::string expected = c.valid ? "ok" : "invalid environment variable name " + c.name;
        // Each name is tried alone in each of the two lists, and both must give the same verdict
        // and text.
        EXPECT_EQ(outcome(check_variable_names({c.name}, {})), expected) << "env-dir " << c.name;
        EXPECT_EQ(outcome(check_variable_names({}, {c.name})), expected) << "unset " << c.name;
    }
}

TEST(EnvironmentNames, OrderOfChecks) {
    struct Case {
        std::vector<std::string> env_dir;
        std::vector<std::string> unset;
        std::string expected;
    };
    const Case cases[] = {
        // The form of every name comes before any reserved or overlap test.
        {{}, {"PATH", "1BAD"}, "invalid environment variable name 1BAD"},
        {{"1BAD"}, {"PATH"}, "invalid environment variable name 1BAD"},
        {{"FOO"}, {"FOO", "A-B"}, "invalid environment variable name A-B"},
        // env-dir names are judged before unset names.
        {{"X-1"}, {"Y-2"}, "invalid environment variable name X-1"},
        // Reserved before overlap on the same name; each name fully before the next.
        {{"PATH"}, {"PATH"}, "cannot unset reserved environment variable PATH"},
        {{"FOO"}, {"FOO"}, "cannot use --env-dir and --unset-env for the same variable FOO"},
        {{"FOO"}, {"FOO", "PATH"}, "cannot use --env-dir and --unset-env for the same variable FOO"},
        {{"FOO"}, {"PATH", "FOO"}, "cannot unset reserved environment variable PATH"},
        {{}, {"BASH_SILENCE_DEPRECATION_WARNING"},
         "cannot unset reserved environment variable BASH_SILENCE_DEPRECATION_WARNING"},
        {{}, {"QUARN_ACTIVE"}, "cannot unset reserved environment variable QUARN_ACTIVE"},
        // Reserved names are free as env-dir names; scrubbed ones may be unset.
        {{"HOME", "TMPDIR"}, {}, "ok"},
        {{}, {"BASH_ENV", "LD_LIBRARY_PATH"}, "ok"},
    };
    // Printing both lists identifies which case failed, because the cases have no labels.
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(check_variable_names(c.env_dir, c.unset)), c.expected)
            << testing::PrintToString(c.env_dir) << " / " << testing::PrintToString(c.unset);
    }
}

// Repeats are dropped and the first occurrence keeps its place: Y X Y X Z becomes Y X Z, and B A B
// becomes B A.
TEST(EnvironmentNames, RepeatsDroppedKeepingFirstOrder) {
    Result<VariableNames> names = check_variable_names({"Y", "X", "Y", "X", "Z"}, {"B", "A", "B"});
    ASSERT_TRUE(names.ok()) << names.error().message();
    EXPECT_EQ(names.value().env_dir, (std::vector<std::string>{"Y", "X", "Z"}));
    EXPECT_EQ(names.value().unset, (std::vector<std::string>{"B", "A"}));
}

// set deletes every existing copy of the name and appends one entry at the end: both A entries go
// and A=5 comes last. remove of an absent name changes nothing, and an empty value is stored as an
// entry.
TEST(ChildEnvironmentOps, SetMovesToEndAndRemoveDropsEveryCopy) {
    ChildEnvironment env({{"A", "1"}, {"B", "2"}, {"A", "3"}, {"C", "4"}});
    env.set("A", "5");
    EXPECT_EQ(env.entries(), (Entries{{"B", "2"}, {"C", "4"}, {"A", "5"}}));
    env.remove("B");
    env.remove("MISSING");
    EXPECT_EQ(env.entries(), (Entries{{"C", "4"}, {"A", "5"}}));
    env.set("D", "");
    EXPECT_EQ(env.entries(), (Entries{{"C", "4"}, {"A", "5"}, {"D", ""}}));
}

// Returns nullopt when the name is absent, so a missing variable can be told apart from one set to
// the empty string.
std::optional<std::string> value_of(const ChildEnvironment& env, std::string_view name) {
    for (const auto& [key, value] : env.entries()) {
        if (key == name) return value;
    }
    return std::nullopt;
}

size_t count_of(const ChildEnvironment& env, std::string_view name) {
    return std::count_if(env.entries().begin(), env.entries().end(),
                         [&](const ChildEnvironment::Entry& e) { return e.first == name; });
}

// The fields are shell, home and user, as the expected SHELL, HOME and USER values in the tests
// show. NO_ENTRY has a shell but no home or user.
const Account FULL_ACCOUNT{"/bin/zsh", "/home/u", "u"};
const Account NO_ENTRY{"/bin/sh", std::nullopt, std::nullopt};

// One parent list covers inherited, dropped and replaced variables together, checked against a
// single ordered result.
TEST(ChildEnvironmentBuild, WholeEnvironmentInOrder) {
    const std::vector<std::string> parent = {
        "FOO=bar",
        "BASH_ENV=/evil/bashrc",
        "ENV=/evil/shrc",
        "QUARN_ALLOW_STDIO_REDIRECTS=1",
        "DYLD_INSERT_LIBRARIES=/evil/a.dylib",
        "DYLD_LIBRARY_PATH=/evil",
        "DYLD_FRAMEWORK_PATH=/evil",
        "LD_LIBRARY_PATH=/evil",
        "LC_CTYPE=UTF-8",
        "PATH=/usr/bin:/bin",
        "NO_EQUALS_SIGN",
        "=FOO",
        "HOME=/elsewhere",
        "WITH_EQUALS=a=b",
        "TERM=xterm-256color",
        "HISTFILE=/elsewhere/.hist",
        "BASH_SILENCE_DEPRECATION_WARNING=1",
        "USER=someone",
        "DROP_ME=1",
        "=X=y",
        "TMPDIR=/var/folders/x",
    };
    // Only DROP_ME is unset and no env-dir names are given, so every other difference from the
    // parent comes from the builder's own rules.
    VariableNames names{{}, {"DROP_ME"}};
    ChildEnvironment env =
        build_child_environment(parent, FULL_ACCOUNT, "/proj", std::string("/home/u/.zsh_history"), std::nullopt, names);
    // An entry whose only "=" is its first byte is not a variable; a later "=" splits it.
    const Entries expected = {
        {"FOO", "bar"},
        {"WITH_EQUALS", "a=b"},
        {"=X", "y"},
        {"PATH", "/usr/bin:/bin"},
        {"PWD", "/proj"},
        {"HOME", "/home/u"},
        {"TMPDIR", "/tmp"},
        {"HISTFILE", "/home/u/.zsh_history"},
        {"SHELL", "/bin/zsh"},
        {"QUARN_ACTIVE", "1"},
        {"USER", "u"},
        {"LOGNAME", "u"},
        {"TERM", "xterm-256color"},
        {"LC_CTYPE", "UTF-8"},
    };
    // Inherited variables keep their parent order, and the variables the builder sets or carries
    // over follow in a fixed order. BASH_ENV, ENV, the QUARN_ALLOW_STDIO_REDIRECTS entry, the
    // DYLD_ and LD_LIBRARY_PATH entries and both malformed entries disappear. HOME, USER, LOGNAME
    // and HISTFILE take the account and history values, TMPDIR becomes /tmp, and
    // BASH_SILENCE_DEPRECATION_WARNING is dropped because the shell is zsh.
    EXPECT_EQ(env.entries(), expected);
}

// PATH falls back to DEFAULT_PATH only when absent. An empty value is kept, the first copy wins,
// and the bare entry "PATH", having no "=", does not count.
TEST(ChildEnvironmentBuild, Path) {
    struct Case {
        std::vector<std::string> parent;
        std::string expected;
    };
    const Case cases[] = {
        {{"A=1"}, std::string(DEFAULT_PATH)},
        {{"PATH="}, ""},
        {{"PATH=/first", "PATH=/second"}, "/first"},
        // Only a name that is exactly PATH counts.
        {{"PATHX=/x", "XPATH=/y", "PATH"}, std::string(DEFAULT_PATH)},
    };
    for (const Case& c : cases) {
        ChildEnvironment env = build_child_environment(c.parent, FULL_ACCOUNT, "/p", std::nullopt, std::nullopt, {});
        EXPECT_EQ(value_of(env, "PATH"), c.expected) << testing::PrintToString(c.parent);
        // However many PATH copies the parent has, the child gets exactly one.
        EXPECT_EQ(count_of(env, "PATH"), 1u);
    }
    // The length pins DEFAULT_PATH's text, so any change to it must be made here as well.
    EXPECT_EQ(DEFAULT_PATH.size(), 62u);
}

// An account without home or user leaves the inherited HOME, USER and LOGNAME alone, while
// HISTFILE is removed when no history path is passed.
TEST(ChildEnvironmentBuild, WithoutAccountEntryTheInheritedValuesStay) {
    const std::vector<std::string> parent = {"HOME=/inherited", "USER=inh", "LOGNAME=inh2", "HISTFILE=/h"};
    ChildEnvironment env = build_child_environment(parent, NO_ENTRY, "/p", std::nullopt, std::nullopt, {});
    EXPECT_EQ(value_of(env, "HOME"), "/inherited");
    EXPECT_EQ(value_of(env, "USER"), "inh");
    EXPECT_EQ(value_of(env, "LOGNAME"), "inh2");
    EXPECT_EQ(value_of(env, "HISTFILE"), std::nullopt);

    // With an empty parent none of these names is invented, so they come only from the parent or
    // the account.
    ChildEnvironment bare = build_child_environment({}, NO_ENTRY, "/p", std::nullopt, std::nullopt, {});
    for (const char* name : {"HOME", "USER", "LOGNAME", "HISTFILE", "TERM", "LANG", "LC_ALL", "LC_CTYPE"}) {
        EXPECT_EQ(value_of(bare, name), std::nullopt) << name;
    }
}

// Two parent HOME entries become the one account value, showing that a replacement removes every
// inherited copy.
TEST(ChildEnvironmentBuild, AccountValuesReplaceInheritedOnes) {
    const std::vector<std::string> parent = {"HOME=/a", "HOME=/b", "USER=x", "LOGNAME=y", "HISTFILE=/old"};
    ChildEnvironment env =
        build_child_environment(parent, FULL_ACCOUNT, "/p", std::string("/home/u/.hist"), std::nullopt, {});
    EXPECT_EQ(value_of(env, "HOME"), "/home/u");
    EXPECT_EQ(count_of(env, "HOME"), 1u);
    EXPECT_EQ(value_of(env, "USER"), "u");
    EXPECT_EQ(value_of(env, "LOGNAME"), "u");
    EXPECT_EQ(value_of(env, "HISTFILE"), "/home/u/.hist");
}

// The variable is set to "1" only when the shell's last path component is exactly "bash". A
// trailing slash is ignored, the match is case-sensitive, and the parent's value "yes" is never
// kept.
TEST(ChildEnvironmentBuild, BashSilenceWarningFollowsShellName) {
    struct Case {
        std::string shell;
        bool set;
    };
    const Case cases[] = {
        {"/bin/bash", true},      {"/usr/local/bin/bash", true}, {"bash", true},
        {"/bin/zsh", false},      {"/bin/bash5", false},         {"/opt/bash/zsh", false},
        {"/bin/Bash", false},     {"/bin/bash/", true},
    };
    for (const Case& c : cases) {
        Account account{c.shell, "/h", "u"};
        ChildEnvironment env = build_child_environment({"BASH_SILENCE_DEPRECATION_WARNING=yes"}, account, "/p",
                                                       std::nullopt, std::nullopt, {});
        EXPECT_EQ(value_of(env, "BASH_SILENCE_DEPRECATION_WARNING"),
                  c.set ? std::optional<std::string>("1") : std::nullopt)
            << c.shell;
        // SHELL is the account's shell as given, whatever the bash rule decides.
        EXPECT_EQ(value_of(env, "SHELL"), c.shell);
    }
}

// For TERM, LANG, LC_ALL and LC_CTYPE the first parent entry wins and later copies go. An empty
// LC_CTYPE still counts as a value.
TEST(ChildEnvironmentBuild, TerminalAndLocaleFromTheFirstParentEntry) {
    const std::vector<std::string> parent = {"TERM=first", "LANG=de_DE.UTF-8", "TERM=second", "LC_ALL=C",
                                             "LC_CTYPE=", "LANG=other"};
    ChildEnvironment env = build_child_environment(parent, FULL_ACCOUNT, "/p", std::nullopt, std::nullopt, {});
    EXPECT_EQ(value_of(env, "TERM"), "first");
    EXPECT_EQ(value_of(env, "LANG"), "de_DE.UTF-8");
    EXPECT_EQ(value_of(env, "LC_ALL"), "C");
    EXPECT_EQ(value_of(env, "LC_CTYPE"), "");
    for (const char* name : {"TERM", "LANG", "LC_ALL", "LC_CTYPE"}) EXPECT_EQ(count_of(env, name), 1u) << name;
}

// Unsetting removes every copy of a name, ignores names that are absent, and leaves the remaining
// entries in their order.
TEST(ChildEnvironmentBuild, UnsetNamesRemoveEveryCopy) {
    const std::vector<std::string> parent = {"A=1", "SECRET=x", "B=2", "SECRET=y", "KEEP=3"};
    VariableNames names{{}, {"SECRET", "NOT_THERE"}};
    ChildEnvironment env = build_child_environment(parent, FULL_ACCOUNT, "/p", std::nullopt, std::nullopt, names);
    EXPECT_EQ(count_of(env, "SECRET"), 0u);
    // Indexing from the front relies on inherited variables coming before everything the builder
    // adds.
    EXPECT_EQ(env.entries()[0], (ChildEnvironment::Entry{"A", "1"}));
    EXPECT_EQ(env.entries()[1], (ChildEnvironment::Entry{"B", "2"}));
    EXPECT_EQ(env.entries()[2], (ChildEnvironment::Entry{"KEEP", "3"}));
}

// Each env-dir name is set to base/name after everything else, in the given order. This overrides
// the account's HOME and the parent's TERM, and brings back LD_LIBRARY_PATH, which is otherwise
// dropped.
TEST(ChildEnvironmentBuild, EnvDirNamesAreSetLastAndWin) {
    const std::vector<std::string> parent = {"CACHE=/old", "LD_LIBRARY_PATH=/evil", "TERM=xterm"};
    VariableNames names{{"HOME", "CACHE", "LD_LIBRARY_PATH", "TERM"}, {}};
    ChildEnvironment env = build_child_environment(parent, FULL_ACCOUNT, "/proj", std::nullopt,
                                                   std::string("/proj/.quarn"), names);
    // The last four entries must be exactly the env-dir names, with each name present only once.
    const Entries tail(env.entries().end() - 4, env.entries().end());
    EXPECT_EQ(tail, (Entries{{"HOME", "/proj/.quarn/HOME"},
                             {"CACHE", "/proj/.quarn/CACHE"},
                             {"LD_LIBRARY_PATH", "/proj/.quarn/LD_LIBRARY_PATH"},
                             {"TERM", "/proj/.quarn/TERM"}}));
    for (const char* name : {"HOME", "CACHE", "LD_LIBRARY_PATH", "TERM"}) EXPECT_EQ(count_of(env, name), 1u) << name;
}

// Without a base path the env-dir names are ignored and the inherited CACHE stays.
TEST(ChildEnvironmentBuild, EnvDirNamesNeedTheBase) {
    VariableNames names{{"CACHE"}, {}};
    ChildEnvironment env =
        build_child_environment({"CACHE=/old"}, FULL_ACCOUNT, "/proj", std::nullopt, std::nullopt, names);
    EXPECT_EQ(value_of(env, "CACHE"), "/old");
}

// The value holds "=" and a space so that the copy is shown to keep each NAME=VALUE string
// verbatim.
TEST(CurrentEnvironment, CopiesTheProcessEnvironment) {
    ASSERT_EQ(setenv("QUARN_UNIT_CURRENT_ENV_PROBE", "a=b c", 1), 0);
    std::vector<std::string> env = current_environment();
    // The probe is removed right after the copy is taken, so it cannot reach other tests.
    unsetenv("QUARN_UNIT_CURRENT_ENV_PROBE");
    EXPECT_EQ(std::count(env.begin(), env.end(), "QUARN_UNIT_CURRENT_ENV_PROBE=a=b c"), 1);
}

}  // namespace
}  // namespace quarn
