// The reader layer: TOML 1.1.0 as the format defines it (not more, not less), malformed input
// that trips the library, nesting bounds, and the layout of positioned messages.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "lib/toml_reader.h"

namespace quarn {
namespace {

// "a.a.a" with `segments` segments.
std::string dotted_key(int segments) {
    // Builds the key one segment at a time; any count below 2 still yields the single segment "a",
    // and 3 gives "a.a.a".
    std::string key = "a";
    for (int i = 1; i < segments; ++i) key += ".a";
    return key;
}

// The name only labels a failing expectation; text is the whole document handed to check_toml.
struct SyntaxCase {
    const char* name;
    std::string text;
};

// TOML 1.1.0 features the reader must accept.
TEST(TomlReader, AcceptsToml11) {
    // 256 nested arrays and 100 key segments are depths that must still read, far below the 100000
    // levels refused further down.
    const SyntaxCase cases[] = {
        {"multi-line inline table, trailing comma", "a = {\n  b = 1,\n  c = [2],\n}\n"},
        {"\\xHH escape", "a = \"\\x41\"\n"},
        {"\\e escape", "a = \"\\e[0m\"\n"},
        {"time without seconds", "t = 07:32\n"},
        {"date-time without seconds", "d = 1979-05-27T07:32\n"},
        {"quoted non-ASCII key", "\"é\" = 1\n"},
        {"non-ASCII in strings and comments", "a = \"é\" # ü\n"},
        {"byte-order mark", "\xEF\xBB\xBF" "a = 1\n"},
        {"CRLF line ends", "a = 1\r\nb = [\r\n  2,\r\n]\r\n"},
        {"dates, floats, signs", "a = 1979-05-27\nb = +1.5e3\nc = -inf\nd = 0x1F\ne = +1\n"},
        {"multi-line strings with quotes at the end", "a = \"\"\"x\"\"\"\"\"\nb = '''y'''''\n"},
        {"256 nested arrays", "a = " + std::string(256, '[') + std::string(256, ']') + "\n"},
        {"dotted key of 100 segments", dotted_key(100) + " = 1\n"},
    };
    for (const SyntaxCase& c : cases) {
        // check_toml returns no error for a document it reads; on failure the rendered message is
        // printed under the case name.
        std::optional<TomlError> error = check_toml(c.text);
        EXPECT_FALSE(error) << c.name << ":\n" << (error ? error->message : "");
    }
}

// message is the entire rendered text (header, source line, caret line and reason), so these cases
// also fix the layout.
struct RefusedCase {
    const char* name;
    std::string text;
    std::string message;
};

// What toml++ accepts in its TOML 1.1 mode but TOML 1.1.0 does not, what trips its internal
// assertions, and what would exhaust the stack: all refused as TOML, none crashing.
TEST(TomlReader, RefusesWhatTomlDoesNotAllow) {
    // Columns count characters: in "b.cé = 2" the é is column 4. An overflowing literal points one
    // past its last digit: column 24 after the 4 bytes of "n = " and 19 digits, and column 31
    // after 30 characters once sign and underscores count. Duplicate keys point at the repeated
    // value, and duplicate tables at column 1, naming the last segment. Of two problems, the
    // earlier line is reported.
    const RefusedCase cases[] = {
        {"non-ASCII bare key", "é = 1\n",
         "TOML parse error at line 1, column 1\n  |\n1 | é = 1\n  | ^\n"
         "invalid character `é` (U+00E9) in bare key\n"},
        {"non-ASCII in a dotted key, later line", "a = 1\nb.cé = 2\n",
         "TOML parse error at line 2, column 4\n  |\n2 | b.cé = 2\n  |    ^\n"
         "invalid character `é` (U+00E9) in bare key\n"},
        {"non-ASCII in a table header", "[ab\xCE\xBC]\n",
         "TOML parse error at line 1, column 4\n  |\n1 | [ab\xCE\xBC]\n  |    ^\n"
         "invalid character `\xCE\xBC` (U+03BC) in bare key\n"},
        {"non-ASCII key in an inline table", "t = { x = 1, \xC3\xA9 = 2 }\n",
         "TOML parse error at line 1, column 14\n  |\n1 | t = { x = 1, \xC3\xA9 = 2 }\n  |              ^\n"
         "invalid character `\xC3\xA9` (U+00E9) in bare key\n"},
        {"plus in a bare key", "a+b = 1\n",
         "TOML parse error at line 1, column 2\n  |\n1 | a+b = 1\n  |  ^\ninvalid character `+` in bare key\n"},
        {"hexadecimal float", "x = 1.5\ny = -0x1.8p1\n",
         "TOML parse error at line 2, column 5\n  |\n2 | y = -0x1.8p1\n  |     ^\n"
         "hexadecimal floating-point numbers are not allowed\n"},
        {"hexadecimal float in an array", "a = [1.0, 0x1p3]\n",
         "TOML parse error at line 1, column 11\n  |\n1 | a = [1.0, 0x1p3]\n  |           ^\n"
         "hexadecimal floating-point numbers are not allowed\n"},
        {"invalid UTF-8", "a = \"\xFF\"\n",
         "TOML parse error at line 1, column 6\n  |\n1 | a = \"\xFF\"\n  |      ^\ninvalid UTF-8\n"},
        {"header of punctuation", "a = 1\n[!]\nb = 2\n", "TOML parse error at line 2, column 1\n  |\n2 | [!]\n  | ^\ninvalid TOML on this line\n"},
        {"triple bracket header", "[[[a]]]", "TOML parse error at line 1, column 1\n  |\n1 | [[[a]]]\n  | ^\ninvalid TOML on this line\n"},
        {"array closed by a brace", "a = [\n  1,\n  }\n", "TOML parse error at line 3, column 3\n  |\n3 |   }\n  |   ^\ninvalid TOML on this line\n"},
        {"date-time with an empty hour", "d = 1997-09-09T:09\n", "TOML parse error at line 1, column 1\n  |\n1 | d = 1997-09-09T:09\n  | ^\ninvalid TOML on this line\n"},
        {"lone open bracket", "[\n", "TOML parse error at line 1, column 1\n  |\n1 | [\n  | ^\ninvalid TOML on this line\n"},
        {"assertion after a non-ASCII key: the earlier problem", "\xC3\xA9 = 1\n[!]\n",
         "TOML parse error at line 1, column 1\n  |\n1 | \xC3\xA9 = 1\n  | ^\ninvalid character `\xC3\xA9` (U+00E9) in bare key\n"},
        {"duplicate key", "version = 1\nversion = 2\n",
         "TOML parse error at line 2, column 11\n  |\n2 | version = 2\n  |           ^\nduplicate key `version`\n"},
        {"duplicate quoted key", "\"a b\" = 1\n\"a b\" = 2\n",
         "TOML parse error at line 2, column 9\n  |\n2 | \"a b\" = 2\n  |         ^\nduplicate key `a b`\n"},
        {"duplicate table", "[a.b]\n[a.b]\n",
         "TOML parse error at line 2, column 1\n  |\n2 | [a.b]\n  | ^\nduplicate key `b`\n"},
        {"value redefined as a table by a dotted key", "a = 1\na.b = 2\n",
         "TOML parse error at line 2, column 1\n  |\n2 | a.b = 2\n  | ^\nduplicate key `a`\n"},
        {"integer overflow", "n = 9223372036854775808\n",
         "TOML parse error at line 1, column 24\n  |\n1 | n = 9223372036854775808\n  |                        ^\n"
         "integer number overflowed\n"},
        {"negative integer overflow", "n = -9_223_372_036_854_775_809\n",
         "TOML parse error at line 1, column 31\n  |\n1 | n = -9_223_372_036_854_775_809\n"
         "  |                               ^\ninteger number overflowed\n"},
    };
    for (const RefusedCase& c : cases) {
        std::optional<TomlError> error = check_toml(c.text);
        // ASSERT stops at the first accepted case, before error-> would read an empty optional.
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind, TomlError::Kind::Syntax) << c.name;
        EXPECT_EQ(error->message, c.message) << c.name;
    }
}

// Deep structures: the library recurses per level while building and destroying the tree.
TEST(TomlReader, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    const std::string deep_key = dotted_key(100001);
    const SyntaxCase cases[] = {
        {"100000 open brackets", std::string(100000, '[')},
        {"100000 nested arrays", "a = " + std::string(100000, '[') + std::string(100000, ']')},
        {"100000 nested inline tables", "a = " + [] {
             std::string s;
             for (int i = 0; i < 100000; ++i) s += "{b=";
             return s + "1" + std::string(100000, '}');
         }()},
        {"dotted key of 100001 segments", deep_key + " = 1\n"},
        {"table header of 100001 segments", "[" + deep_key + "]\n"},
    };
    // The open-bracket case never closes anything, yet it must still end as a syntax error and not
    // bring the process down.
    for (const SyntaxCase& c : cases) {
        std::optional<TomlError> error = check_toml(c.text);
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind, TomlError::Kind::Syntax) << c.name;
    }
    // The dotted-key case is read again to check that its reason is the nesting line itself,
    // framed by newlines so that no longer line can match.
    std::optional<TomlError> error = check_toml(deep_key + " = 1\n");
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("\ntoo many nested keys, arrays or tables\n"), std::string::npos) << error->message;
}

TEST(TomlReader, SchemaErrorsAreToldApartFromSyntaxErrors) {
    // An unknown key is well-formed TOML, so it fails the schema; a key with no value fails before
    // the schema is consulted.
    auto result = read_config_toml("zzz = 1\n");
    ASSERT_TRUE(std::holds_alternative<TomlError>(result));
    EXPECT_EQ(std::get<TomlError>(result).kind, TomlError::Kind::Schema);

    result = read_config_toml("zzz = \n");
    ASSERT_TRUE(std::holds_alternative<TomlError>(result));
    EXPECT_EQ(std::get<TomlError>(result).kind, TomlError::Kind::Syntax);
}

TEST(TomlReader, ReadsTheSchema) {
    // A hexadecimal integer still reads as version 1, a tilde path is kept as written, and both
    // quote styles and a trailing comma in a multi-line array are accepted.
    auto result = read_config_toml("version = 0x1\nwrite = ['/a', \"~/b\"]\noptional_write = [\n  \"/c\",\n]\n");
    ASSERT_TRUE(std::holds_alternative<ConfigFile>(result)) << std::get<TomlError>(result).message;
    const ConfigFile& config = std::get<ConfigFile>(result);
    EXPECT_EQ(config.version, 1u);
    EXPECT_EQ(config.write, (std::vector<std::string>{"/a", "~/b"}));
    EXPECT_EQ(config.optional_write, (std::vector<std::string>{"/c"}));
}

// begin and end are line and column pairs counted from 1, as the expected messages show.
struct LayoutCase {
    const char* name;
    std::string text;
    TextPosition begin, end;
    std::string message;
};

// Columns count characters, carets count bytes, capped at the rest of the line, at least one.
TEST(TomlReader, MessageLayout) {
    // In "x = \"é\"" the span from column 5 to 8 covers a quote, é and a quote. That gives four
    // spaces of padding, one per character before it, then four carets, one per byte, since é
    // takes two.
    const LayoutCase cases[] = {
        {"single point", "ab\n", {1, 2}, {1, 2}, "TOML parse error at line 1, column 2\n  |\n1 | ab\n  |  ^\nwhy\n"},
        {"multi-byte span", "x = \"é\"\n", {1, 5}, {1, 8},
         "TOML parse error at line 1, column 5\n  |\n1 | x = \"é\"\n  |     ^^^^\nwhy\n"},
        {"column after multi-byte text", "é = 1\n", {1, 5}, {1, 6},
         "TOML parse error at line 1, column 5\n  |\n1 | é = 1\n  |     ^\nwhy\n"},
        {"span beyond the line", "a = [\n]\n", {1, 5}, {2, 2},
         "TOML parse error at line 1, column 5\n  |\n1 | a = [\n  |     ^\nwhy\n"},
        {"point past the end of the line", "a =\n", {1, 4}, {1, 4},
         "TOML parse error at line 1, column 4\n  |\n1 | a =\n  |    ^\nwhy\n"},
        {"line past the end of the text", "a =\n", {2, 1}, {2, 1},
         "TOML parse error at line 2, column 1\n  |\n2 | \n  | ^\nwhy\n"},
        {"CRLF line", "a = 1\r\nbb = 2\r\n", {2, 1}, {2, 3},
         "TOML parse error at line 2, column 1\n  |\n2 | bb = 2\n  | ^^\nwhy\n"},
        {"byte-order mark not shown or counted", "\xEF\xBB\xBFzz = 1\n", {1, 1}, {1, 3},
         "TOML parse error at line 1, column 1\n  |\n1 | zz = 1\n  | ^^\nwhy\n"},
        {"two-digit line number", std::string(11, '\n') + "tab\there\n", {12, 5}, {12, 9},
         "TOML parse error at line 12, column 5\n   |\n12 | tab\there\n   |     ^^^^\nwhy\n"},
    };
    for (const LayoutCase& c : cases) {
        // The reason is passed through verbatim as the last line, after the newline-terminated
        // caret line.
        EXPECT_EQ(render_reader_message(c.text, c.begin, c.end, "why"), c.message) << c.name;
    }
}

}  // namespace
}  // namespace quarn
