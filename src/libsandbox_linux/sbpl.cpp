#include "sbpl.h"

#include <array>
#include <set>
#include <utility>
#include <vector>

namespace quarn::sandbox {
namespace {

// One parsed expression. The language is a Scheme dialect; the subset we accept needs lists,
// names (symbols), strings and regex literals.
struct Node {
    enum class Kind { List, Symbol, String, Regex };
    Kind kind = Kind::List;
    std::string text;          // Symbol, String (escapes resolved), Regex (as written)
    std::vector<Node> items;   // List
    int line = 0;              // where the node starts
};

Failure at(int line, const std::string& what) { return {"line " + std::to_string(line) + ": " + what}; }

std::string ticked(std::string_view text) { return "`" + std::string(text) + "`"; }

// How a node is shown in a message: close to how it was written.
std::string shown(const Node& node) {
    switch (node.kind) {
        case Node::Kind::Symbol: return ticked(node.text);
        case Node::Kind::String: return ticked("\"" + node.text + "\"");
        case Node::Kind::Regex: return ticked("#\"" + node.text + "\"");
        case Node::Kind::List: return ticked(node.items.empty() ? "()" : "(...)");
    }
    return {};
}

bool is_symbol(const Node& node, std::string_view name) {
    return node.kind == Node::Kind::Symbol && node.text == name;
}

bool is_delimiter(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '(' || c == ')' ||
           c == '"' || c == ';';
}

// Reads a string whose opening quote is at text[pos]; leaves pos after the closing quote.
// A string must end on the line it starts on: the launcher never writes a raw line break into
// one, and stopping at the line end points an unterminated string at its own line.
Outcome<std::string> read_string(std::string_view text, std::size_t& pos, int line) {
    std::string value;
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            pos = i + 1;
            return value;
        }
        if (c == '\n') break;
        if (c != '\\') {
            value += c;
            continue;
        }
        if (++i == text.size() || text[i] == '\n') break;
        switch (text[i]) {
            case '\\': value += '\\'; break;
            case '"': value += '"'; break;
            case 'n': value += '\n'; break;
            case 't': value += '\t'; break;
            case 'r': value += '\r'; break;
            default: return at(line, "unknown escape " + ticked(std::string("\\") + text[i]) + " in a string");
        }
    }
    return at(line, "unterminated string");
}

// Reads a regex literal #"..." whose `#` is at text[pos]. Its text is kept as written: inside
// it a backslash belongs to the regex, not to the string.
Outcome<std::string> read_regex(std::string_view text, std::size_t& pos, int line) {
    const std::size_t start = pos + 2;
    const std::size_t end = text.find_first_of("\"\n", start);
    if (end == std::string_view::npos || text[end] != '"') return at(line, "unterminated regex");
    pos = end + 1;
    return std::string(text.substr(start, end - start));
}

// The forms we accept nest three deep: (allow OP (literal (param "NAME"))). Deeper nesting is
// refused while reading, since the tree is freed recursively and a text of a million `(` would
// otherwise exhaust the stack of whatever process compiles it.
constexpr std::size_t MAX_NESTING = 32;

// The whole text as a list of top-level expressions.
Outcome<std::vector<Node>> read_expressions(std::string_view text) {
    std::vector<Node> open(1);  // open[0] collects the top level; the rest are unclosed lists
    int line = 1;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '\n') {
            ++line;
            ++pos;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++pos;
        } else if (c == ';') {
            while (pos < text.size() && text[pos] != '\n') ++pos;
        } else if (c == '(') {
            if (open.size() > MAX_NESTING) return at(line, "forms nested too deeply");
            open.push_back(Node{Node::Kind::List, {}, {}, line});
            ++pos;
        } else if (c == ')') {
            if (open.size() == 1) return at(line, "unexpected `)`");
            Node done = std::move(open.back());
            open.pop_back();
            open.back().items.push_back(std::move(done));
            ++pos;
        } else if (c == '"') {
            auto value = read_string(text, pos, line);
            if (!value.ok()) return value.failure();
            open.back().items.push_back(Node{Node::Kind::String, std::move(value.value()), {}, line});
        } else if (c == '#' && pos + 1 < text.size() && text[pos + 1] == '"') {
            auto value = read_regex(text, pos, line);
            if (!value.ok()) return value.failure();
            open.back().items.push_back(Node{Node::Kind::Regex, std::move(value.value()), {}, line});
        } else {
            const std::size_t start = pos;
            while (pos < text.size() && !is_delimiter(text[pos])) ++pos;
            open.back().items.push_back(Node{Node::Kind::Symbol, std::string(text.substr(start, pos - start)), {}, line});
        }
    }
    if (open.size() > 1) return at(open.back().line, "unclosed `(`");
    return std::move(open.front().items);
}

struct Operation {
    std::string_view name;
    bool on_files;  // can be limited by a path filter
    Access access;  // the writes it allows; 0 for operations that stay unconfined on Linux
};

constexpr std::array<Operation, 8> OPERATIONS{{
    {"process*", false, 0},
    {"network*", false, 0},
    {"sysctl-read", false, 0},
    {"file-read*", true, 0},
    {"file-read-data", true, 0},
    {"file-write-data", true, ACCESS_FILE_WRITE_DATA},
    {"file-ioctl", true, ACCESS_FILE_IOCTL},
    {"file-write*", true, ACCESS_FILE_WRITE_ALL},
}};

// Landlock and our syscall filter confine writes only; everything else has to be allowed by
// the profile as well, or we would run the command with less confinement than it asks for.
constexpr std::array<std::string_view, 4> MUST_BE_UNCONFINED{"process*", "network*", "sysctl-read", "file-read*"};

const Operation* find_operation(std::string_view name) {
    for (const Operation& operation : OPERATIONS) {
        if (operation.name == name) return &operation;
    }
    return nullptr;
}

// An absolute path in the form rules are compared in: repeated and trailing slashes dropped.
// `.` and `..` are refused: the kernel would resolve them, so what is written would not be what
// is enforced.
Outcome<std::string> normal_path(const std::string& raw, int line) {
    if (raw.empty() || raw.front() != '/') return at(line, "path " + ticked(raw) + " is not absolute");
    std::string path;
    std::size_t pos = 0;
    while (pos < raw.size()) {
        if (raw[pos] == '/') {
            ++pos;
            continue;
        }
        std::size_t end = raw.find('/', pos);
        if (end == std::string::npos) end = raw.size();
        const std::string_view component = std::string_view(raw).substr(pos, end - pos);
        if (component == "." || component == "..") {
            return at(line, "path " + ticked(raw) + " has a `.` or `..` component");
        }
        path += '/';
        path += component;
        pos = end;
    }
    return path.empty() ? std::string("/") : path;
}

class ProfileReader {
public:
    explicit ProfileReader(const ProfileParams& params) : params_(params) {}

    Outcome<Policy> read(const std::vector<Node>& forms) {
        for (const Node& form : forms) {
            if (Status failed = read_form(form)) return *failed;
        }
        if (version_line_ == 0) return Failure{"the profile has no `(version 1)`"};
        if (!deny_default_) return Failure{"the profile has no `(deny default)`"};
        for (std::string_view name : MUST_BE_UNCONFINED) {
            if (!unfiltered_.contains(name)) {
                return Failure{"the profile does not allow " + ticked(name) +
                               " without a filter; only writes can be confined on Linux"};
            }
        }
        return std::move(policy_);
    }

private:
    Status read_form(const Node& form) {
        if (form.kind != Node::Kind::List) return at(form.line, "unexpected " + shown(form) + " outside a form");
        if (form.items.empty()) return at(form.line, "empty form `()`");
        const Node& head = form.items.front();
        if (head.kind != Node::Kind::Symbol) return at(form.line, "a form must start with a name, not " + shown(head));
        if (head.text == "version") return read_version(form);
        if (head.text == "deny") return read_deny(form);
        if (head.text == "import") return read_import(form);
        if (head.text == "allow") return read_allow(form);
        return at(form.line, "unknown form " + ticked(head.text));
    }

    Status read_version(const Node& form) {
        if (form.items.size() != 2) return at(form.line, "`version` takes exactly one argument");
        if (version_line_ != 0) return at(form.line, "duplicate `version`");
        if (!is_symbol(form.items[1], "1")) return at(form.line, "unsupported version " + shown(form.items[1]));
        version_line_ = form.line;
        return {};
    }

    Status read_deny(const Node& form) {
        if (form.items.size() != 2 || !is_symbol(form.items[1], "default")) {
            return at(form.line, "only `(deny default)` is supported");
        }
        deny_default_ = true;
        return {};
    }

    Status read_import(const Node& form) {
        if (form.items.size() != 2 || form.items[1].kind != Node::Kind::String) {
            return at(form.line, "`import` takes exactly one string");
        }
        if (form.items[1].text != "system.sb") {
            return at(form.line, "cannot import " + shown(form.items[1]) + ": only \"system.sb\" is known");
        }
        policy_.system_base = true;
        return {};
    }

    Status read_allow(const Node& form) {
        std::vector<const Operation*> operations;
        std::vector<const Node*> filters;
        for (std::size_t i = 1; i < form.items.size(); ++i) {
            const Node& item = form.items[i];
            if (item.kind == Node::Kind::Symbol) {
                const Operation* operation = find_operation(item.text);
                if (operation == nullptr) return at(item.line, "unknown operation " + ticked(item.text));
                operations.push_back(operation);
            } else if (item.kind == Node::Kind::List) {
                filters.push_back(&item);
            } else {
                return at(item.line, "unexpected " + shown(item) + " in `allow`");
            }
        }
        if (operations.empty()) return at(form.line, "`allow` names no operation");

        if (filters.empty()) {
            for (const Operation* operation : operations) {
                if (operation->access != 0) return at(form.line, ticked(operation->name) + " needs a filter");
                unfiltered_.insert(operation->name);
            }
            return {};
        }

        Access access = 0;
        for (const Operation* operation : operations) {
            if (!operation->on_files) return at(form.line, ticked(operation->name) + " cannot be limited by a filter");
            access |= operation->access;
        }
        for (const Node* filter : filters) {
            auto rule = read_filter(*filter);
            if (!rule.ok()) return rule.failure();
            // Read-only rules need no rule on Linux: reading is allowed everywhere, which the
            // profile must say anyway (see MUST_BE_UNCONFINED).
            if (access == 0) continue;
            rule.value().access = access;
            policy_.rules.push_back(std::move(rule.value()));
        }
        return {};
    }

    Outcome<PolicyRule> read_filter(const Node& filter) {
        if (filter.items.empty() || filter.items.front().kind != Node::Kind::Symbol) {
            return at(filter.line, "a filter must start with a name");
        }
        const std::string& name = filter.items.front().text;
        if (name == "literal" || name == "subpath") {
            if (filter.items.size() != 2) return at(filter.line, ticked(name) + " takes exactly one path");
            auto path = read_path(name, filter.items[1]);
            if (!path.ok()) return path.failure();
            return PolicyRule{name == "literal" ? Place::Literal : Place::Subpath, std::move(path.value()), 0,
                              filter.line};
        }
        if (name == "regex") {
            const bool one_regex = filter.items.size() == 2 && (filter.items[1].kind == Node::Kind::Regex ||
                                                                filter.items[1].kind == Node::Kind::String);
            if (!one_regex) return at(filter.line, "`regex` takes exactly one regex");
            if (filter.items[1].text != PSEUDO_TERMINAL_REGEX) {
                return at(filter.line, "unsupported regex " + ticked(filter.items[1].text));
            }
            return PolicyRule{Place::PseudoTerminals, {}, 0, filter.line};
        }
        return at(filter.line, "unknown filter " + ticked(name));
    }

    // A path argument: a string, or (param "NAME") for a value bound by the caller.
    Outcome<std::string> read_path(const std::string& filter_name, const Node& argument) {
        if (argument.kind == Node::Kind::String) return normal_path(argument.text, argument.line);
        const bool is_param = argument.kind == Node::Kind::List && !argument.items.empty() &&
                              is_symbol(argument.items.front(), "param");
        if (!is_param) return at(argument.line, ticked(filter_name) + " expects a string or `(param \"NAME\")`");
        if (argument.items.size() != 2 || argument.items[1].kind != Node::Kind::String) {
            return at(argument.line, "`param` takes exactly one string");
        }
        const std::string& key = argument.items[1].text;
        const auto bound = params_.find(key);
        if (bound == params_.end()) return at(argument.line, "unbound parameter " + ticked(key));
        return normal_path(bound->second, argument.line);
    }

    const ProfileParams& params_;
    Policy policy_;
    int version_line_ = 0;
    bool deny_default_ = false;
    std::set<std::string_view, std::less<>> unfiltered_;
};

}  // namespace

Outcome<Policy> read_profile(std::string_view text, const ProfileParams& params) {
    auto forms = read_expressions(text);
    if (!forms.ok()) return forms.failure();
    return ProfileReader(params).read(forms.value());
}

}  // namespace quarn::sandbox
