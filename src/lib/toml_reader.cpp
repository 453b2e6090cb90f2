#include "toml_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <vector>

#include "bytes.h"
#include "toml.h"

namespace quarn {

void toml_library_fault() { throw TomlLibraryFault{}; }

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// A generous bound on how deep keys, arrays and tables may nest (see scan_text). The library
// recurses once per level while it builds, finishes and destroys the tree, so an unbounded
// dotted key such as a.a.a... with 100000 segments overflows the stack.
constexpr std::size_t MAX_NESTING_ESTIMATE = 2048;

bool is_bare_key_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Length of the UTF-8 sequence whose first byte is `c` (the text is known to be UTF-8).
std::size_t utf8_length(unsigned char c) {
    if (c < 0x80) return 1;
    if (c < 0xE0) return 2;
    if (c < 0xF0) return 3;
    return 4;
}

// The text split into lines at line feeds, to move between byte offsets and positions.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {
        starts_.push_back(0);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') starts_.push_back(i + 1);
        }
    }

    // Line `line` without its line ending (a CRLF ending counts as a line ending); empty past
    // the end of the text.
    std::string_view line_text(std::uint32_t line) const {
        if (line == 0 || line > starts_.size()) return {};
        std::size_t start = starts_[line - 1];
        std::size_t end = line < starts_.size() ? starts_[line] - 1 : text_.size();
        std::string_view out = text_.substr(start, end - start);
        if (!out.empty() && out.back() == '\r' && line < starts_.size()) out.remove_suffix(1);
        return out;
    }

    // Byte offset of a position; a column past the end of its line stops at the line feed.
    std::size_t offset(TextPosition pos) const {
        if (pos.line == 0) return 0;
        if (pos.line > starts_.size()) return text_.size();
        std::size_t i = starts_[pos.line - 1];
        for (std::uint32_t c = 1; c < pos.column && i < text_.size() && text_[i] != '\n'; ++c) {
            i += utf8_length(static_cast<unsigned char>(text_[i]));
        }
        return std::min(i, text_.size());
    }

    std::size_t count() const { return starts_.size(); }

    // Offset just past line `line` and its line feed.
    std::size_t end_of(std::size_t line) const { return line < starts_.size() ? starts_[line] : text_.size(); }

    TextPosition position(std::size_t offset) const {
        auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
        std::size_t line = static_cast<std::size_t>(it - starts_.begin());
        std::uint32_t column = 1;
        for (std::size_t i = starts_[line - 1]; i < offset && i < text_.size();
             i += utf8_length(static_cast<unsigned char>(text_[i]))) {
            ++column;
        }
        return {static_cast<std::uint32_t>(line), column};
    }

private:
    std::string_view text_;
    std::vector<std::size_t> starts_;
};

std::string render_at(const Lines& lines, TextPosition begin, TextPosition end, std::string_view reason) {
    std::string_view line = lines.line_text(begin.line);
    std::size_t first = lines.offset(begin);
    std::size_t last = lines.offset(end);
    std::size_t length = last > first ? last - first : 0;
    std::size_t room = line.size() > begin.column - 1 ? line.size() - (begin.column - 1) : 0;
    std::size_t carets = std::max<std::size_t>(1, std::min(length, room));

    std::string number = std::to_string(begin.line);
    std::string gutter(number.size() + 1, ' ');
    std::string out = "TOML parse error at line " + number + ", column " + std::to_string(begin.column) + "\n";
    out += gutter + "|\n";
    out += number + " | ";
    out += line;
    out += "\n";
    out += gutter + "|" + std::string(begin.column, ' ') + std::string(carets, '^') + "\n";
    out += reason;
    out += "\n";
    return out;
}

TextPosition to_position(const toml::source_position& pos) { return {pos.line, pos.column}; }

// What a pass over the raw text finds before the library sees it.
struct TextFinding {
    std::size_t offset = 0;
    std::string reason;
};
struct TextScan {
    std::optional<TextFinding> too_deep;  // the library must not see this text
    std::optional<TextFinding> bad_char;  // a character TOML 1.1.0 does not allow where it stands
};

std::string character_at(std::string_view text, std::size_t i) {
    return std::string(text.substr(i, utf8_length(static_cast<unsigned char>(text[i]))));
}

// "U+00E9" for é: invisible characters (a stray byte-order mark) stay identifiable.
std::string code_point_name(std::string_view ch) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(ch[i]) & 0x3Fu; };
    std::uint32_t value = static_cast<unsigned char>(ch[0]);
    if (ch.size() == 2) value = ((value & 0x1Fu) << 6) | byte(1);
    if (ch.size() == 3) value = ((value & 0x0Fu) << 12) | (byte(1) << 6) | byte(2);
    if (ch.size() == 4) value = ((value & 0x07u) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(value));
    return buffer;
}

// One lexical pass that knows strings, comments and brackets, for two things the library does
// not do:
// - Bound the nesting depth. A tree level needs a key segment (a dot in a key, counted in the
//   longest run of key-like text) or a bracket, so depth stays below
//   2 * (longest dotted run + 2) * (deepest bracket nesting + 3); the factor 2 covers arrays
//   of tables, whose every segment adds two levels.
// - Refuse what toml++'s TOML 1.1 mode accepts beyond TOML 1.1.0: characters other than ASCII
//   letters, digits, "_" and "-" in bare keys. Outside strings and comments no non-ASCII
//   character is TOML; "+" is one only in values.
TextScan scan_text(std::string_view text) {
    enum class State { Normal, Comment, Basic, Literal, MultiBasic, MultiLiteral };
    enum class Bracket { Header, Array, InlineTable };
    TextScan scan;
    State state = State::Normal;
    std::vector<Bracket> brackets;
    bool key_context = true;
    std::size_t run = 0, max_run = 0, max_depth = 0;

    const auto note_bad = [&](std::size_t i, std::string reason) {
        if (!scan.bad_char) scan.bad_char = TextFinding{i, std::move(reason)};
    };
    const auto too_deep = [&](std::size_t i) {
        max_run = std::max(max_run, run);
        max_depth = std::max(max_depth, brackets.size());
        if (2 * (max_run + 2) * (max_depth + 3) <= MAX_NESTING_ESTIMATE) return false;
        scan.too_deep = TextFinding{i, "too many nested keys, arrays or tables"};
        return true;
    };
    const auto triple = [&](std::size_t i, char quote) {
        return i + 2 < text.size() && text[i + 1] == quote && text[i + 2] == quote;
    };
    const auto close_multi = [&](std::size_t& i, char quote) {
        i += 2;
        // Up to two more quotes right before the closing three belong to the string.
        for (int extra = 0; extra < 2 && i + 1 < text.size() && text[i + 1] == quote; ++extra) ++i;
    };

    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (state) {
            case State::Comment:
                if (c != '\n') continue;
                state = State::Normal;
                break;
            case State::Basic:
                if (c == '\\') {
                    ++i;
                } else if (c == '"') {
                    state = State::Normal;
                } else if (c == '\n') {
                    state = State::Normal;
                    break;
                }
                continue;
            case State::Literal:
                if (c == '\'') {
                    state = State::Normal;
                } else if (c == '\n') {
                    state = State::Normal;
                    break;
                }
                continue;
            case State::MultiBasic:
                if (c == '\\') {
                    ++i;
                } else if (c == '"' && triple(i, '"')) {
                    close_multi(i, '"');
                    state = State::Normal;
                }
                continue;
            case State::MultiLiteral:
                if (c == '\'' && triple(i, '\'')) {
                    close_multi(i, '\'');
                    state = State::Normal;
                }
                continue;
            case State::Normal:
                break;
        }

        // Normal text.
        switch (c) {
            case '#':
                state = State::Comment;
                break;
            case '"':
            case '\'':
                if (triple(i, c)) {
                    state = c == '"' ? State::MultiBasic : State::MultiLiteral;
                    i += 2;
                } else {
                    state = c == '"' ? State::Basic : State::Literal;
                }
                break;
            case '\n':
                run = 0;
                if (brackets.empty()) key_context = true;
                break;
            case ' ':
            case '\t':
            case '\r':
                break;
            case '.':
                ++run;
                if (too_deep(i)) return scan;
                break;
            case '[':
                run = 0;
                if (key_context && (brackets.empty() || brackets.back() == Bracket::Header)) {
                    brackets.push_back(Bracket::Header);
                } else {
                    brackets.push_back(Bracket::Array);
                    key_context = false;
                }
                if (too_deep(i)) return scan;
                break;
            case '{':
                run = 0;
                brackets.push_back(Bracket::InlineTable);
                key_context = true;
                if (too_deep(i)) return scan;
                break;
            case ']':
            case '}':
                run = 0;
                if (!brackets.empty()) brackets.pop_back();
                key_context = false;
                break;
            case '=':
                run = 0;
                key_context = false;
                break;
            case ',':
                run = 0;
                key_context = !brackets.empty() && brackets.back() == Bracket::InlineTable;
                break;
            case '+':
                if (key_context) note_bad(i, "invalid character `+` in bare key");
                break;
            default:
                if (static_cast<unsigned char>(c) >= 0x80) {
                    std::string ch = character_at(text, i);
                    std::string shown = "`" + ch + "` (" + code_point_name(ch) + ")";
                    note_bad(i, key_context ? "invalid character " + shown + " in bare key"
                                            : "invalid character " + shown + " outside a string or comment");
                    i += ch.size() - 1;
                } else if (!is_bare_key_byte(c)) {
                    run = 0;
                }
                break;
        }
    }
    return scan;
}

// One key segment written at `i`, without its quotes; empty when none is there.
std::string_view segment_forward(std::string_view text, std::size_t i) {
    if (i >= text.size()) return {};
    char c = text[i];
    if (c == '"' || c == '\'') {
        std::size_t j = i + 1;
        while (j < text.size() && text[j] != c && text[j] != '\n') j += (c == '"' && text[j] == '\\') ? 2 : 1;
        if (j >= text.size() || text[j] != c) return {};
        return text.substr(i + 1, j - i - 1);
    }
    std::size_t j = i;
    while (j < text.size() && (is_bare_key_byte(text[j]) || static_cast<unsigned char>(text[j]) >= 0x80 || text[j] == '+'))
        ++j;
    return text.substr(i, j - i);
}

// The last segment of the key that ends before `end` (a quote or a bare-key character).
std::string_view segment_backward(std::string_view text, std::size_t end) {
    if (end == 0) return {};
    char c = text[end - 1];
    if (c == '"' || c == '\'') {
        std::size_t j = end - 1;
        while (j > 0) {
            --j;
            if (text[j] == '\n') return {};
            if (text[j] != c) continue;
            std::size_t slashes = 0;
            while (c == '"' && j >= slashes + 1 && text[j - slashes - 1] == '\\') ++slashes;
            if (slashes % 2 == 0) return text.substr(j + 1, end - 2 - j);
        }
        return {};
    }
    std::size_t j = end;
    while (j > 0 && (is_bare_key_byte(text[j - 1]) || static_cast<unsigned char>(text[j - 1]) >= 0x80 || text[j - 1] == '+'))
        --j;
    return text.substr(j, end - j);
}

// The key named by a redefinition error of the library, from the text around the position it
// reports: the start of a table header, the start of a dotted key's clashing segment, or the
// value after "key =".
std::string_view redefined_key(std::string_view text, std::size_t at, std::string_view description) {
    if (description.find("table header") != std::string_view::npos) {
        std::size_t i = at;
        while (i < text.size() && (text[i] == '[' || text[i] == ' ' || text[i] == '\t')) ++i;
        std::string_view last;
        while (true) {
            std::string_view segment = segment_forward(text, i);
            if (segment.empty() && (i >= text.size() || (text[i] != '"' && text[i] != '\''))) return last;
            last = segment;
            i += segment.size() + ((text[i] == '"' || text[i] == '\'') ? 2 : 0);
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
            if (i >= text.size() || text[i] != '.') return last;
            ++i;
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        }
    }
    if (description.find("dotted key-value pair") != std::string_view::npos) return segment_forward(text, at);
    std::size_t i = std::min(at, text.size());
    while (i > 0 && (text[i - 1] == ' ' || text[i - 1] == '\t')) --i;
    if (i == 0 || text[i - 1] != '=') return {};
    --i;
    while (i > 0 && (text[i - 1] == ' ' || text[i - 1] == '\t')) --i;
    return segment_backward(text, i);
}

// The library's reason, except where the config format fixes the words.
std::string syntax_reason(std::string_view text, std::size_t at, std::string_view description) {
    if (description.find("cannot redefine existing") != std::string_view::npos) {
        std::string_view key = redefined_key(text, at, description);
        if (key.empty()) return "duplicate key";
        return "duplicate key `" + std::string(key) + "`";
    }
    if (description.find("integer: '") != std::string_view::npos &&
        description.find("is not representable in 64 bits") != std::string_view::npos) {
        return "integer number overflowed";
    }
    return std::string(description);
}

// The source text under a region.
std::string_view source_of(const Lines& lines, std::string_view text, const toml::source_region& region) {
    std::size_t first = lines.offset(to_position(region.begin));
    std::size_t last = std::max(first, lines.offset(to_position(region.end)));
    return text.substr(first, last - first);
}

// The first (in text order) hexadecimal float of the tree: toml++ reads C-style 0x1p3 in its
// TOML 1.1 mode, TOML 1.1.0 has no such notation.
void find_hex_float(const toml::node& node, const Lines& lines, std::string_view text,
                    std::optional<std::size_t>& first) {
    if (const auto* table = node.as_table()) {
        for (auto&& [key, value] : *table) find_hex_float(value, lines, text, first);
    } else if (const auto* array = node.as_array()) {
        for (auto&& element : *array) find_hex_float(element, lines, text, first);
    } else if (node.is_floating_point()) {
        std::string_view source = source_of(lines, text, node.source());
        if (!source.empty() && (source[0] == '+' || source[0] == '-')) source.remove_prefix(1);
        if (source.size() >= 2 && source[0] == '0' && (source[1] == 'x' || source[1] == 'X')) {
            std::size_t at = lines.offset(to_position(node.source().begin));
            if (!first || at < *first) first = at;
        }
    }
}

bool trips_library(std::string_view text) {
    try {
        (void)toml::parse(text);
        return false;
    } catch (const TomlLibraryFault&) {
        return true;
    }
}

// The library gives no position when one of its assertions fails, so find the line: the parser
// reads the text front to back and faults where it meets the bad spot, so the shortest run of
// whole lines that still trips it ends with that line (a search over prefixes; the whole text
// is known to trip it). Returns the offset of the line's first non-blank character.
std::size_t fault_offset(std::string_view text, const Lines& lines) {
    std::size_t low = 1, high = lines.count();
    while (low < high) {
        std::size_t middle = low + (high - low) / 2;
        if (trips_library(text.substr(0, lines.end_of(middle)))) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    std::size_t at = lines.end_of(low - 1);
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    return at;
}

struct Parsed {
    std::optional<toml::table> table;
    std::optional<TomlError> error;
};

Parsed parse_document(std::string_view text) {
    Lines lines(text);
    const auto error_at = [&](std::size_t offset, std::string_view reason) {
        TextPosition pos = lines.position(offset);
        return TomlError{TomlError::Kind::Syntax, render_at(lines, pos, pos, reason)};
    };

    // The library checks UTF-8 too, but it is the scan below that relies on it.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = utf8_length(static_cast<unsigned char>(text[i]));
        if (i + n > text.size() || !is_utf8(text.substr(i, n))) return {std::nullopt, error_at(i, "invalid UTF-8")};
        i += n;
    }

    TextScan scan = scan_text(text);
    if (scan.too_deep) return {std::nullopt, error_at(scan.too_deep->offset, scan.too_deep->reason)};

    std::optional<toml::parse_result> result;
    try {
        result.emplace(toml::parse(text));
    } catch (const TomlLibraryFault&) {
        // An assertion of the parser failed: the input is malformed in a way the library did not
        // expect.
        std::size_t at = fault_offset(text, lines);
        if (scan.bad_char && scan.bad_char->offset < at) {
            return {std::nullopt, error_at(scan.bad_char->offset, scan.bad_char->reason)};
        }
        return {std::nullopt, error_at(at, "invalid TOML on this line")};
    }
    if (!*result) {
        const toml::parse_error& failure = result->error();
        std::size_t at = lines.offset(to_position(failure.source().begin));
        if (scan.bad_char && scan.bad_char->offset < at) {
            return {std::nullopt, error_at(scan.bad_char->offset, scan.bad_char->reason)};
        }
        return {std::nullopt, error_at(at, syntax_reason(text, at, failure.description()))};
    }
    if (scan.bad_char) return {std::nullopt, error_at(scan.bad_char->offset, scan.bad_char->reason)};

    std::optional<std::size_t> hex_float;
    find_hex_float(result->table(), lines, text, hex_float);
    if (hex_float) return {std::nullopt, error_at(*hex_float, "hexadecimal floating-point numbers are not allowed")};

    return {std::move(*result).table(), std::nullopt};
}

// Text and library positions agree once a leading byte-order mark is gone: the library skips it
// and does not count it.
std::string_view without_bom(std::string_view text) {
    if (text.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK) text.remove_prefix(BYTE_ORDER_MARK.size());
    return text;
}

// A string as a Rust-style debug literal: double quotes, escapes for quotes, backslashes and
// control characters.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buffer[16];
                    std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
                    out += buffer;
                } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
                    // C1 control characters (U+0080..U+009F).
                    char buffer[16];
                    std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned char>(s[i + 1]));
                    out += buffer;
                    ++i;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// A float the way the schema messages show it: shortest round-trip digits in plain decimal
// notation, ".0" added to whole numbers.
std::string float_text(double value) {
    if (value != value) return "NaN";
    if (value == std::numeric_limits<double>::infinity()) return "inf";
    if (value == -std::numeric_limits<double>::infinity()) return "-inf";
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string out = ec == std::errc{} ? std::string(buffer, end) : std::to_string(value);
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

// How the schema messages name an unexpected value.
std::string found(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string:
            return "string " + quoted(*node.value<std::string_view>());
        case toml::node_type::integer:
            return "integer `" + std::to_string(*node.value<std::int64_t>()) + "`";
        case toml::node_type::floating_point:
            return "floating point `" + float_text(*node.value<double>()) + "`";
        case toml::node_type::boolean:
            return std::string("boolean `") + (*node.value<bool>() ? "true" : "false") + "`";
        case toml::node_type::array:
            return "sequence";
        // Dates and times are structured values in the config schema's eyes.
        case toml::node_type::table:
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time:
        case toml::node_type::none:
            return "map";
    }
    return "map";
}

// A schema error at a region, or without position when the library recorded none for it.
TomlError schema_error(const Lines& lines, const toml::source_region& region,
                       std::string_view key, std::string_view reason) {
    if (!region.begin) return {TomlError::Kind::Schema, std::string(reason) + "\nin `" + std::string(key) + "`\n"};
    return {TomlError::Kind::Schema,
            render_at(lines, to_position(region.begin), to_position(region.end), reason)};
}

std::optional<TomlError> read_paths(const Lines& lines, std::string_view key,
                                    const toml::node& value, std::vector<std::string>& out) {
    const toml::array* array = value.as_array();
    if (!array) return schema_error(lines, value.source(), key, "invalid type: " + found(value) + ", expected a sequence");
    for (const toml::node& element : *array) {
        const auto* path = element.as_string();
        if (!path) {
            return schema_error(lines, element.source(), key,
                                "invalid type: " + found(element) + ", expected path string");
        }
        out.push_back(path->get());
    }
    return std::nullopt;
}

}  // namespace

std::string render_reader_message(std::string_view text, TextPosition begin, TextPosition end,
                                  std::string_view reason) {
    text = without_bom(text);
    return render_at(Lines(text), begin, end, reason);
}

std::optional<TomlError> check_toml(std::string_view text) { return parse_document(without_bom(text)).error; }

std::variant<ConfigFile, TomlError> read_config_toml(std::string_view text) {
    text = without_bom(text);
    Parsed parsed = parse_document(text);
    if (parsed.error) return *parsed.error;

    Lines lines(text);
    ConfigFile config;
    // std::map order: keys compare as strings, byte by byte.
    for (auto&& [key, value] : *parsed.table) {
        std::string_view name = key.str();
        if (name == "version") {
            if (!value.is_integer()) {
                return schema_error(lines, value.source(), name, "invalid type: " + found(value) + ", expected u32");
            }
            std::int64_t n = *value.value<std::int64_t>();
            if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) {
                return schema_error(lines, value.source(), name,
                                    "invalid value: integer `" + std::to_string(n) + "`, expected u32");
            }
            config.version = static_cast<std::uint32_t>(n);
        } else if (name == "write" || name == "optional_write") {
            auto error = read_paths(lines, name, value, name == "write" ? config.write : config.optional_write);
            if (error) return *error;
        } else {
            return schema_error(lines, key.source(), name,
                                "unknown field `" + std::string(name) +
                                    "`, expected one of `version`, `write`, `optional_write`");
        }
    }
    return config;
}

}  // namespace quarn
