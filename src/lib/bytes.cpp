#include "bytes.h"

#include <vector>

namespace quarn {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when it is not one.
// When it is not, `*invalid` receives the length of the maximal invalid prefix to replace
// (the Unicode "substitution of maximal subparts" rule).
size_t utf8_sequence(std::string_view s, size_t* invalid) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char first = byte(0);
    if (first < 0x80) return 1;
    size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        need = 1;
    } else if (first >= 0xE0 && first <= 0xEF) {
        need = 2;
        if (first == 0xE0) lo = 0xA0;
        if (first == 0xED) hi = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        need = 3;
        if (first == 0xF0) lo = 0x90;
        if (first == 0xF4) hi = 0x8F;
    } else {
        *invalid = 1;
        return 0;
    }
    for (size_t i = 1; i <= need; ++i) {
        unsigned char b = i < s.size() ? byte(i) : 0;
        bool ok = i < s.size() && (i == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF));
        if (!ok) {
            *invalid = i;
            return 0;
        }
    }
    return need + 1;
}

// Path components in the way path comparison sees them: the root, then every non-empty name
// other than ".".
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    if (!path.empty() && path.front() == '/') out.push_back("/");
    size_t i = 0;
    bool first = true;
    while (i <= path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(i, end - i);
        // A leading "." of a relative path is kept; later ones are no-ops.
        if (!part.empty() && (part != "." || (first && out.empty()))) out.push_back(part);
        if (!part.empty()) first = false;
        i = end + 1;
    }
    return out;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        size_t invalid = 0;
        size_t n = utf8_sequence(bytes.substr(i), &invalid);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string lossy_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t invalid = 0;
        size_t n = utf8_sequence(bytes.substr(i), &invalid);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append("\xEF\xBF\xBD");
            i += invalid;
        }
    }
    return out;
}

std::string join_path(std::string_view left, std::string_view right) {
    if (!right.empty() && right.front() == '/') return std::string(right);
    std::string out(left);
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(right);
    return out;
}

std::optional<std::string_view> file_name(std::string_view path) {
    std::vector<std::string_view> parts = components(path);
    if (parts.empty()) return std::nullopt;
    std::string_view last = parts.back();
    if (last == "/" || last == ".." || last == ".") return std::nullopt;
    return last;
}

bool path_equal(std::string_view a, std::string_view b) { return components(a) == components(b); }

std::string path_key(std::string_view path) {
    // Names never hold "/", so joining them with it keeps them apart; the root stays "/" in front.
    std::string key;
    for (std::string_view part : components(path)) {
        if (!key.empty() && key.back() != '/') key.push_back('/');
        key.append(part);
    }
    return key;
}

bool path_at_or_below(std::string_view path, std::string_view base) {
    std::vector<std::string_view> p = components(path);
    std::vector<std::string_view> b = components(base);
    if (b.size() > p.size()) return false;
    for (size_t i = 0; i < b.size(); ++i) {
        if (p[i] != b[i]) return false;
    }
    return true;
}

}  // namespace quarn
