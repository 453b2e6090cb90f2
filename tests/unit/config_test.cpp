// Config files: one file's text to a ConfigFile or its exact message, home expansion, the
// candidate locations, and loading over a scratch tree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lib/config.h"

namespace quarn {
namespace {

using Paths = std::vector<std::string>;

// parse_config_text is given the text directly, so this path appears only inside the expected
// messages.
const std::string PATH = "/etc/xdg/quarn/config.toml";

// Folds success into a sentinel so a single EXPECT_EQ can compare either outcome against an
// expected message.
std::string message(const Result<ConfigFile>& result) { return result.ok() ? "<ok>" : result.error().message(); }

// A parse failure message: the file prefix, then the reader's five lines.
std::string at(int line, int column, const std::string& text, int carets, const std::string& reason) {
    std::string number = std::to_string(line);
    std::string gutter(number.size() + 1, ' ');
    return "config file " + PATH + ": TOML parse error at line " + number + ", column " + std::to_string(column) +
           "\n" + gutter + "|\n" + number + " | " + text + "\n" + gutter + "|" + std::string(column, ' ') +
           std::string(carets, '^') + "\n" + reason + "\n";
}

struct Accepted {
    const char* name;
    std::string text;
    // nullopt means the file has no version key, which is accepted.
    std::optional<std::uint32_t> version;
    Paths write, optional_write;
};

TEST(ConfigText, Accepted) {
    // A leading + and hexadecimal digits both read as 1. Entries are kept verbatim, in order and
    // with duplicates; loading only checks that an entry is absolute or begins with ~, and
    // expand_home is what later refuses ~user and ~~. The default text parses to 17 optional
    // entries and no write entries.
    const Accepted cases[] = {
        {"empty file", "", std::nullopt, {}, {}},
        {"comments only", "# nothing\n\n   # here\n", std::nullopt, {}, {}},
        {"version only", "version = 1\n", 1, {}, {}},
        {"hexadecimal version", "version = 0x1\n", 1, {}, {}},
        {"version with a plus sign", "version = +1\n", 1, {}, {}},
        {"write without version", "write = [\"/a\", \"~/b\"]\n", std::nullopt, {"/a", "~/b"}, {}},
        {"order kept, duplicates kept", "optional_write = ['/z', '/a', '/z']\n", std::nullopt, {}, {"/z", "/a", "/z"}},
        {"every ~ form passes the load check", "write = ['~', '~/', '~user/x', '~~']\n", std::nullopt,
         {"~", "~/", "~user/x", "~~"}, {}},
        {"entries as written, newline included", "write = [\"/a b/\\u00e9\\n\"]\n", std::nullopt, {"/a b/é\n"}, {}},
        {"CRLF file, multi-line array, trailing comma", "version = 1\r\nwrite = [\r\n  '/x',\r\n]\r\n", 1, {"/x"}, {}},
        {"byte-order mark", "\xEF\xBB\xBFversion = 1\n", 1, {}, {}},
        {"the default file", std::string(DEFAULT_CONFIG_TEXT), 1, {},
         {"/tmp", "~/.cache", "~/.local/share", "~/.local/state", "~/.ipython", "~/.jupyter", "~/.matplotlib",
          "~/.npm", "~/.pnpm-store", "~/.cargo", "~/.rustup", "~/.conda", "~/Library/Caches", "~/Library/Logs",
          "~/Library/Jupyter", "~/Library/Python", "~/Library/Application Support/Jupyter"}},
    };
    for (const Accepted& c : cases) {
        Result<ConfigFile> result = parse_config_text(PATH, c.text);
        // ASSERT so value() is never read from a failed result; the streamed message says why
        // parsing failed.
        ASSERT_TRUE(result.ok()) << c.name << ": " << message(result);
        EXPECT_EQ(result.value().version, c.version) << c.name;
        EXPECT_EQ(result.value().write, c.write) << c.name;
        EXPECT_EQ(result.value().optional_write, c.optional_write) << c.name;
    }
}

struct Refused {
    const char* name;
    std::string text;
    std::string message;
};

TEST(ConfigText, Refused) {
    // Entries from either list are reported as write entries and end with the entry itself, so the
    // empty entry expects two spaces before must.
    const std::string ENTRY = "config file " + PATH + ": write entry ";
    // The tail of the unknown-field reason, listing the three allowed keys.
    const std::string UNKNOWN = "`, expected one of `version`, `write`, `optional_write`";
    // Several cases fix precedence: an unknown key beats a bad version, version is checked before
    // entries, write before optional_write, and of two bad types the optional_write one is
    // reported though it is on the later line. Integers past u32 get a range error, while one past
    // i64 fails while lexing, with one caret just past its digits.
    const Refused cases[] = {
        {"unknown key, the documented example", "version = 1\nwrite = []\nzzz = 1\n",
         "config file " + PATH +
             ": TOML parse error at line 3, column 1\n  |\n3 | zzz = 1\n  | ^^^\n"
             "unknown field `zzz`, expected one of `version`, `write`, `optional_write`\n"},
        {"misspelt key", "writes = ['/a']\n", at(1, 1, "writes = ['/a']", 6, "unknown field `writes" + UNKNOWN)},
        {"unknown key as a table header", "version = 1\n[extra]\n", at(2, 2, "[extra]", 5, "unknown field `extra" + UNKNOWN)},
        {"version 2", "version = 2\n", "config file " + PATH + ": version must be 1"},
        {"version 0", "version = 0\n", "config file " + PATH + ": version must be 1"},
        {"version -1", "version = -1\n", at(1, 11, "version = -1", 2, "invalid value: integer `-1`, expected u32")},
        {"version above u32", "version = 4294967296\n",
         at(1, 11, "version = 4294967296", 10, "invalid value: integer `4294967296`, expected u32")},
        {"version beyond i64", "version = 9223372036854775808\n",
         at(1, 30, "version = 9223372036854775808", 1, "integer number overflowed")},
        {"version as a string", "version = \"1\"\n",
         at(1, 11, "version = \"1\"", 3, "invalid type: string \"1\", expected u32")},
        {"version as a string with escapes", "version = \"a\\\"\\t\xC3\xA9\"\n",
         at(1, 11, "version = \"a\\\"\\t\xC3\xA9\"", 9, "invalid type: string \"a\\\"\\t\xC3\xA9\", expected u32")},
        {"version 1.0", "version = 1.0\n", at(1, 11, "version = 1.0", 3, "invalid type: floating point `1.0`, expected u32")},
        {"version 2.5e-3", "version = 2.5e-3\n",
         at(1, 11, "version = 2.5e-3", 6, "invalid type: floating point `0.0025`, expected u32")},
        {"version true", "version = true\n", at(1, 11, "version = true", 4, "invalid type: boolean `true`, expected u32")},
        {"version as an array over two lines", "version = [\n1]\n",
         at(1, 11, "version = [", 1, "invalid type: sequence, expected u32")},
        {"version as an inline table", "version = { a = 1 }\n",
         at(1, 11, "version = { a = 1 }", 9, "invalid type: map, expected u32")},
        {"write as a string", "write = \"/tmp\"\n",
         at(1, 9, "write = \"/tmp\"", 6, "invalid type: string \"/tmp\", expected a sequence")},
        {"write holding an integer", "write = [1]\n",
         at(1, 10, "write = [1]", 1, "invalid type: integer `1`, expected path string")},
        {"optional_write element after non-ASCII text", "optional_write = [\"/é\", 12]\n",
         at(1, 25, "optional_write = [\"/é\", 12]", 2, "invalid type: integer `12`, expected path string")},
        {"unknown key and version 3: the key", "zzz = 1\nversion = 3\n", at(1, 1, "zzz = 1", 3, "unknown field `zzz" + UNKNOWN)},
        {"two bad types: optional_write sorts first", "version = 'x'\noptional_write = 1\n",
         at(2, 18, "optional_write = 1", 1, "invalid type: integer `1`, expected a sequence")},
        {"empty entry", "write = [\"\"]\n", ENTRY + " must be absolute or start with ~/"},
        {"relative write entry", "write = ['/a', 'rel/b']\n", ENTRY + "rel/b must be absolute or start with ~/"},
        {"relative optional_write entry", "optional_write = ['./x']\n", ENTRY + "./x must be absolute or start with ~/"},
        {"write checked before optional_write", "optional_write = ['o']\nwrite = ['w']\n",
         ENTRY + "w must be absolute or start with ~/"},
        {"version checked before entries", "write = ['w']\nversion = 2\n", "config file " + PATH + ": version must be 1"},
        {"duplicate key", "version = 1\nversion = 1\n", at(2, 11, "version = 1", 1, "duplicate key `version`")},
        {"syntax error on line 12", std::string(11, '\n') + "write = [\n",
         "config file " + PATH + ": TOML parse error at line 12, column 10\n   |\n12 | write = [\n   |          ^\n"
         "Error while parsing array: encountered end-of-file\n"},
        {"CRLF file", "version = 1\r\nzzz = 1\r\n", at(2, 1, "zzz = 1", 3, "unknown field `zzz" + UNKNOWN)},
        {"NUL byte", std::string("write = ['/a\0']\n", 16),
         at(1, 13, std::string("write = ['/a\0']", 15), 1,
            "Error while parsing literal string: control characters other than TAB (U+0009) are explicitly "
            "prohibited")},
        {"non-ASCII bare key", "version = 1\n\xC3\xA9 = 1\n",
         at(2, 1, "\xC3\xA9 = 1", 1, "invalid character `\xC3\xA9` (U+00E9) in bare key")},
        {"hexadecimal float", "version = 0x1p0\n", at(1, 11, "version = 0x1p0", 1, "hexadecimal floating-point numbers are not allowed")},
        {"malformed header", "[!]\n", at(1, 1, "[!]", 1, "invalid TOML on this line")},
        {"array closed by a brace", "write = [ }\n", at(1, 1, "write = [ }", 1, "invalid TOML on this line")},
        {"not UTF-8", "write = ['/\xFF']\n", "read config file " + PATH + ": stream did not contain valid UTF-8"},
    };
    // Whole messages are compared, so any change in wording, columns or caret counts fails.
    // Columns count characters, not bytes: 12 after /é is column 25. A value spanning two lines is
    // reported on its first line, floats are shown normalised (2.5e-3 as 0.0025), and text that is
    // not UTF-8 fails as a read error before parsing.
    for (const Refused& c : cases) {
        EXPECT_EQ(message(parse_config_text(PATH, c.text)), c.message) << c.name;
    }
}

TEST(ConfigText, DefaultTextShape) {
    // Pins the default text exactly, catching edits to comments or spacing that the parse test
    // would not see.
    EXPECT_EQ(DEFAULT_CONFIG_TEXT.size(), 353u);
    EXPECT_EQ(std::count(DEFAULT_CONFIG_TEXT.begin(), DEFAULT_CONFIG_TEXT.end(), '\n'), 21);
    EXPECT_EQ(DEFAULT_CONFIG_TEXT.back(), '\n');
    EXPECT_EQ(DEFAULT_CONFIG_TEXT.substr(0, 32), "version = 1\n\noptional_write = [\n");
    // 45 is the length of the last entry line plus the closing ]; the suffix fixes that the list
    // ends with a trailing comma.
    EXPECT_EQ(DEFAULT_CONFIG_TEXT.substr(DEFAULT_CONFIG_TEXT.size() - 45),
              "  \"~/Library/Application Support/Jupyter\",\n]\n");
}

struct Expansion {
    const char* entry;
    std::optional<std::string> home;
    // Holds the error message when ok is false.
    std::string result;  // the path, or the message
    bool ok;
};

TEST(ExpandHome, Cases) {
    // Only a leading ~ alone or followed by / is expanded; elsewhere ~ is literal. A trailing
    // slash on home is not doubled, and ~//etc yields /etc because the remainder is absolute.
    // Without a home every ~ form fails, even ~bob; with one, ~user and ~~ are unsupported, and a
    // bad byte in the message is shown lossily.
    const Expansion cases[] = {
        {"/tmp", std::nullopt, "/tmp", true},
        {"", std::nullopt, "", true},
        {"rel/~", "/Users/a", "rel/~", true},
        {"~", "/Users/a", "/Users/a", true},
        {"~/", "/Users/a", "/Users/a/", true},
        {"~/.cache", "/Users/a", "/Users/a/.cache", true},
        {"~/.cache", "/Users/a/", "/Users/a/.cache", true},
        {"~//etc", "/Users/a", "/etc", true},
        {"~/x", std::nullopt, "cannot expand ~/x without a home directory", false},
        {"~", std::nullopt, "cannot expand ~ without a home directory", false},
        {"~bob/x", std::nullopt, "cannot expand ~bob/x without a home directory", false},
        {"~bob/x", "/Users/a", "unsupported home expansion in path ~bob/x", false},
        {"~~", "/Users/a", "unsupported home expansion in path ~~", false},
        {"~\xFF", "/Users/a", "unsupported home expansion in path ~\xEF\xBF\xBD", false},
    };
    for (const Expansion& c : cases) {
        Result<std::string> result = expand_home(c.entry, c.home);
        ASSERT_EQ(result.ok(), c.ok) << c.entry;
        // One comparison covers both outcomes, taking the value or the message according to ok.
        EXPECT_EQ(result.ok() ? result.value() : result.error().message(), c.result) << c.entry;
    }
}

TEST(ConfigLocations, SystemPaths) {
    // The fallback list for when XDG_CONFIG_DIRS is unset, empty or not UTF-8.
    const Paths defaults = {"/opt/homebrew/etc/xdg/quarn/config.toml", "/usr/local/etc/xdg/quarn/config.toml",
                            "/etc/xdg/quarn/config.toml"};
    struct Case {
        const char* value;
        Paths paths;
    };
    // Relative and empty items are dropped, and if none remain the result is empty rather than the
    // fallback. A value that is not UTF-8 is ignored as a whole, so /b is lost too. Repeats are
    // kept and a trailing slash is not doubled.
    const Case cases[] = {
        {nullptr, defaults},
        {"", defaults},
        {"/a/\xFF:/b", defaults},
        {":relative::/etc/xdg:", {"/etc/xdg/quarn/config.toml"}},
        {"/etc/xdg/", {"/etc/xdg/quarn/config.toml"}},
        {"/x:/x", {"/x/quarn/config.toml", "/x/quarn/config.toml"}},
        {"relative", {}},
        {"/", {"/quarn/config.toml"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(system_config_paths(c.value), c.paths) << (c.value ? c.value : "(unset)");
    }
}

TEST(ConfigLocations, UserPath) {
    // An absolute XDG_CONFIG_HOME is used even without a home and even with bytes that are not
    // UTF-8; empty, relative or unset falls back to home/.config, and without a home that gives
    // nullopt.
    EXPECT_EQ(user_config_path("/cfg", "/home/u"), "/cfg/quarn/config.toml");
    EXPECT_EQ(user_config_path("/cfg/\xFF", std::nullopt), "/cfg/\xFF/quarn/config.toml");
    EXPECT_EQ(user_config_path("relative", "/home/u"), "/home/u/.config/quarn/config.toml");
    EXPECT_EQ(user_config_path("", "/home/u/"), "/home/u/.config/quarn/config.toml");
    EXPECT_EQ(user_config_path(nullptr, "/home/u"), "/home/u/.config/quarn/config.toml");
    EXPECT_EQ(user_config_path(nullptr, std::nullopt), std::nullopt);
    EXPECT_EQ(user_config_path("rel", std::nullopt), std::nullopt);
}

// A scratch tree, with XDG_CONFIG_DIRS and XDG_CONFIG_HOME pointed into it for the test's
// duration (and restored after).
class ConfigLoad : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills the X's in place, so pattern then names the created directory.
        char pattern[] = "/tmp/quarn-config-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        // Records whether each variable was unset, not just its value, so TearDown restores the
        // exact prior state.
        for (const char* name : {"XDG_CONFIG_DIRS", "XDG_CONFIG_HOME"}) {
            const char* value = ::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        // The system search then sees only the scratch tree, and the user file falls back to
        // .config under whatever home a test passes.
        set_env("XDG_CONFIG_DIRS", root_ + "/sys");
        set_env("XDG_CONFIG_HOME", std::nullopt);
    }
    void TearDown() override {
        for (auto& [name, value] : saved_) set_env(name, value);
        // The environment is restored first; remove_all also deletes whatever the code under test
        // created.
        std::filesystem::remove_all(root_);
    }

    // nullopt means unset, distinct from an empty value; the overwrite flag 1 replaces any
    // existing value.
    static void set_env(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    void write_file(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Binary mode writes the bytes as given, so CRLF and non-UTF-8 test text reach the file
        // unchanged.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // Where the search finds a system file, given XDG_CONFIG_DIRS is root/sys.
    std::string system_file() const { return root_ + "/sys/quarn/config.toml"; }
    std::string home() const { return root_ + "/home"; }
    // Where the default user file is expected while XDG_CONFIG_HOME is unset.
    std::string user_file() const { return home() + "/.config/quarn/config.toml"; }

    // load_config with standard error captured.
    Result<LoadedConfig> load(const ConfigSource& source, const std::optional<std::string>& home) {
        ::testing::internal::CaptureStderr();
        // Only load_config runs while stderr is captured, so stderr_ holds just the notice it may
        // print.
        Result<LoadedConfig> result = load_config(source, home);
        stderr_ = ::testing::internal::GetCapturedStderr();
        return result;
    }

    std::string root_;
    std::string stderr_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

ConfigSource search() { return {ConfigSource::Kind::Search, {}}; }
ConfigSource explicit_file(const std::string& path) { return {ConfigSource::Kind::Explicit, path}; }

TEST_F(ConfigLoad, DisabledReadsAndCreatesNothing) {
    write_file(system_file(), "write = ['/s']\n");
    // Even with a system file present and a home given, Disabled loads nothing and creates no
    // directory.
    Result<LoadedConfig> result = load({ConfigSource::Kind::Disabled, {}}, home());
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.value().write.empty());
    EXPECT_TRUE(result.value().optional_write.empty());
    EXPECT_FALSE(std::filesystem::exists(home()));
    EXPECT_EQ(stderr_, "");
}

TEST_F(ConfigLoad, ExplicitFile) {
    write_file(user_file(), "write = ['/u']\n");
    write_file(root_ + "/empty.toml", "");
    write_file(root_ + "/one.toml", "write = ['/one']\noptional_write = ['~/o']\n");

    // A missing explicit file is an error; the existing user file is not used instead.
    Result<LoadedConfig> missing = load(explicit_file(root_ + "/missing.toml"), home());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "read config file " + root_ + "/missing.toml: entity not found");

    // An empty file is valid and adds nothing.
    Result<LoadedConfig> empty = load(explicit_file(root_ + "/empty.toml"), home());
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().write.empty());
    EXPECT_TRUE(empty.value().optional_write.empty());

    Result<LoadedConfig> one = load(explicit_file(root_ + "/one.toml"), home());
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one.value().write, Paths{"/one"});
    EXPECT_EQ(one.value().optional_write, Paths{"~/o"});
    EXPECT_EQ(stderr_, "");
}

TEST_F(ConfigLoad, ExplicitMissingCreatesNoDefault) {
    Result<LoadedConfig> missing = load(explicit_file(root_ + "/missing.toml"), home());
    ASSERT_FALSE(missing.ok());
    EXPECT_FALSE(std::filesystem::exists(user_file()));
}

TEST_F(ConfigLoad, SearchCreatesTheDefaultOnceThenIsQuiet) {
    Result<LoadedConfig> first = load(search(), home());
    ASSERT_TRUE(first.ok()) << first.error().message();
    // Only the run that creates the file prints the notice.
    EXPECT_EQ(stderr_, "quarn: created default config at " + user_file() + "\n");
    EXPECT_EQ(read(user_file()), DEFAULT_CONFIG_TEXT);
    EXPECT_TRUE(first.value().write.empty());
    EXPECT_EQ(first.value().optional_write.size(), 17u);
    EXPECT_EQ(first.value().optional_write.front(), "/tmp");

    struct stat st {};
    ASSERT_EQ(::stat(user_file().c_str(), &st), 0);
    // umask can only be read by setting it, so it is set to 0 and restored at once.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // The file is created with mode 0666 and the new .config directory with 0777, each filtered by
    // the umask.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    ASSERT_EQ(::stat((home() + "/.config").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);

    // The second search finds the created file, so it prints nothing and parses to the same
    // entries.
    Result<LoadedConfig> second = load(search(), home());
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(stderr_, "");
    EXPECT_EQ(second.value().optional_write, first.value().optional_write);
}

TEST_F(ConfigLoad, SearchUsesXdgConfigHome) {
    set_env("XDG_CONFIG_HOME", root_ + "/xdg");
    Result<LoadedConfig> result = load(search(), home());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(stderr_, "quarn: created default config at " + root_ + "/xdg/quarn/config.toml\n");
    // With XDG_CONFIG_HOME set, the default goes there and nothing is created under home.
    EXPECT_FALSE(std::filesystem::exists(home()));
}

TEST_F(ConfigLoad, SystemFileAloneCreatesNoDefault) {
    write_file(system_file(), "write = ['/s']\n");
    Result<LoadedConfig> result = load(search(), home());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().write, Paths{"/s"});
    // A system file found by the search is enough to suppress creating the user default.
    EXPECT_FALSE(std::filesystem::exists(user_file()));
    EXPECT_EQ(stderr_, "");
}

TEST_F(ConfigLoad, SystemBeforeUser) {
    write_file(system_file(), "write = ['/s']\noptional_write = ['/so']\n");
    write_file(user_file(), "write = ['/u']\noptional_write = ['/uo']\n");
    Result<LoadedConfig> result = load(search(), home());
    ASSERT_TRUE(result.ok());
    // System entries come first, then user entries; the lists are concatenated, not replaced.
    EXPECT_EQ(result.value().write, (Paths{"/s", "/u"}));
    EXPECT_EQ(result.value().optional_write, (Paths{"/so", "/uo"}));
}

TEST_F(ConfigLoad, DirectoryListedTwiceLoadsTwice) {
    // Two spellings of one directory are not merged, so the same file loads twice and its entries
    // repeat.
    set_env("XDG_CONFIG_DIRS", root_ + "/sys:" + root_ + "/sys/");
    write_file(system_file(), "write = ['/s']\n");
    Result<LoadedConfig> result = load(search(), home());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().write, (Paths{"/s", "/s"}));
}

TEST_F(ConfigLoad, SyntaxErrorInFirstFileStops) {
    write_file(system_file(), "write = [\n");
    write_file(user_file(), "write = 'not even a list'\n");
    // Loading stops at the first failing file in search order, so the user file's type error is
    // never reported.
    Result<LoadedConfig> result = load(search(), home());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "config file " + system_file() +
                                            ": TOML parse error at line 1, column 10\n  |\n1 | write = [\n  |          ^\n"
                                            "Error while parsing array: encountered end-of-file\n");
}

TEST_F(ConfigLoad, NoHomeNoUserFile) {
    // Without a home and with XDG_CONFIG_HOME unset there is no user path, so nothing is created
    // or printed.
    Result<LoadedConfig> result = load(search(), std::nullopt);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.value().optional_write.empty());
    EXPECT_EQ(stderr_, "");
}

TEST_F(ConfigLoad, UncreatableParentIsIgnored) {
    write_file(root_ + "/file", "");
    // home is a regular file, so creating home/.config fails; that failure is silent and the load
    // still succeeds with no entries.
    Result<LoadedConfig> result = load(search(), root_ + "/file");
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.value().optional_write.empty());
    EXPECT_EQ(stderr_, "");
}

TEST_F(ConfigLoad, DanglingLinkAtUserPathIsNotFollowed) {
    std::filesystem::create_directories(home() + "/.config/quarn");
    // A dangling symlink sits at the user path; the load succeeds, creates nothing at its target
    // and prints no notice.
    ASSERT_EQ(::symlink((root_ + "/elsewhere").c_str(), user_file().c_str()), 0);
    Result<LoadedConfig> result = load(search(), home());
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE(std::filesystem::exists(root_ + "/elsewhere"));
    EXPECT_EQ(stderr_, "");
}

// A file up to the size cap is read whole; a bigger one (10 MB here) is refused before it is
// read into memory.
TEST_F(ConfigLoad, LargeFiles) {
    std::string entries = "write = [\n";
    while (entries.size() < (1 << 20) - 20) entries += "  '/a/b.c',\n";
    write_file(root_ + "/large.toml", entries + "]\n");
    Result<ConfigFile> large = load_config_file(root_ + "/large.toml");
    ASSERT_TRUE(large.ok()) << large.error().message();
    EXPECT_EQ(large.value().write.size(), (entries.size() - 10) / 12);

    // A single comment line, so only its size can make the file fail.
    write_file(root_ + "/huge.toml", "# " + std::string(10 * 1000 * 1000, 'x') + "\n");
    Result<ConfigFile> huge = load_config_file(root_ + "/huge.toml");
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().message(), "read config file " + root_ + "/huge.toml: File too large (os error 27)");
}

TEST_F(ConfigLoad, FilesThatCannotBeRead) {
    std::filesystem::create_directories(root_ + "/dir");
    ASSERT_EQ(::mkfifo((root_ + "/fifo").c_str(), 0600), 0);
    write_file(root_ + "/latin1.toml", "write = ['/caf\xE9']\n");
    struct Case {
        std::string path, message;
    };
    // Messages carry the OS text and number. /dev/zero never ends and hits the size limit instead
    // of being read forever, a name that is not UTF-8 is shown lossily, and a NUL inside a name is
    // refused; the explicit length 69 keeps the NUL in the expected text.
    const Case cases[] = {
        {root_ + "/dir", "read config file " + root_ + "/dir: Is a directory (os error 21)"},
        {"/dev/zero", "read config file /dev/zero: File too large (os error 27)"},
        {root_ + "/latin1.toml", "read config file " + root_ + "/latin1.toml: stream did not contain valid UTF-8"},
        {root_ + "/\xFFmissing", "read config file " + root_ + "/\xEF\xBF\xBDmissing: No such file or directory (os error 2)"},
        {std::string("/tmp/a\0b", 8),
         std::string("read config file /tmp/a\0b: file name contained an unexpected NUL byte", 69)},
    };
    for (const Case& c : cases) {
        Result<ConfigFile> result = load_config_file(c.path);
        ASSERT_FALSE(result.ok()) << c.path;
        EXPECT_EQ(result.error().message(), c.message);
    }
    // A FIFO without a writer and /dev/null read as empty files instead of hanging.
    for (const std::string& empty : {root_ + "/fifo", std::string("/dev/null")}) {
        // Loaded through load_config with an explicit source, so the read must succeed and yield
        // an empty config, not just avoid failing.
        Result<LoadedConfig> loaded = load(explicit_file(empty), home());
        ASSERT_TRUE(loaded.ok()) << loaded.error().message();
        EXPECT_TRUE(loaded.value().write.empty() && loaded.value().optional_write.empty());
    }
}

}  // namespace
}  // namespace quarn
