// expand_home: an entry and an optional home directory (first byte: whether there is a home;
// the rest split at the first NUL into entry and home).
#include "fuzz_input.h"
#include "lib/bytes.h"
#include "lib/config.h"

using namespace quarn;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool has_home = data[0] & 1;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t nul = rest.find('\0');
    const std::string entry(rest.substr(0, nul));
    std::optional<std::string> home;
    if (has_home) home = std::string(nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1));

    Result<std::string> expanded = expand_home(entry, home);
    if (entry.empty() || entry.front() != '~') {
        require(expanded.ok() && expanded.value() == entry, "entries without ~ stay as they are", entry);
        return 0;
    }
    if (!home) {
        require(!expanded.ok() && expanded.error().kind() == LaunchError::Kind::NoHomeForExpansion,
                "~ without a home fails", entry);
        return 0;
    }
    if (entry == "~" || entry.rfind("~/", 0) == 0) {
        require(expanded.ok(), "~ and ~/ expand", entry);
        const std::string_view rest_of_entry = std::string_view(entry).substr(entry.size() > 1 ? 2 : 1);
        // Either the home with the rest after it, or (for ~//x) the absolute rest on its own.
        const std::string& out = expanded.value();
        const bool under_home = out.rfind(*home, 0) == 0 && out.size() >= rest_of_entry.size() &&
                                out.compare(out.size() - rest_of_entry.size(), rest_of_entry.size(), rest_of_entry) == 0;
        const bool absolute_rest = !rest_of_entry.empty() && rest_of_entry.front() == '/' && out == rest_of_entry;
        require(under_home || absolute_rest, "expansion keeps home and rest", out);
        require(!under_home || out.size() <= home->size() + 1 + rest_of_entry.size(), "at most one separator added",
                out);
        return 0;
    }
    require(!expanded.ok() && expanded.error().kind() == LaunchError::Kind::UnsupportedHomeExpansion,
            "~user is refused", entry);
    require(is_utf8(expanded.error().message()), "messages are text");
    return 0;
}
