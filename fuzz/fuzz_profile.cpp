// build_profile and quote_profile_string, checked end to end: the text they write is read back
// by the Linux profile reader, which must find exactly the places that were named, no more and
// no fewer, or refuse the profile as a whole.
//
// Input: pieces separated by NUL; the first byte of each piece says where it goes (bit 0: files,
// else directories; bit 1 of the very first piece: a history file is known), the rest is the path.
#include "fuzz_input.h"
#include "lib/bytes.h"
#include "libsandbox_linux/sbpl.h"
#include "sandbox_macos/profile.h"

using namespace quarn;
using fuzz::require;

namespace {

const sandbox::ProfileParams PARAMS{
    {"WORKDIR", "/launch"}, {"TTY", "/dev/pts/3"}, {"HISTFILE", "/home/u/.bash_history"}};

// How the reader is expected to see an acceptable path: repeated and trailing slashes dropped.
// Empty when the reader must refuse it (relative, or holding `.` or `..`, which the kernel would
// resolve to some other place than the one written).
std::string expected_form(std::string_view path) {
    if (path.empty() || path.front() != '/') return {};
    std::string out;
    std::size_t pos = 0;
    while (pos < path.size()) {
        const std::size_t end = std::min(path.find('/', pos), path.size());
        const std::string_view component = path.substr(pos, end - pos);
        if (component == "." || component == "..") return {};
        if (!component.empty()) out.append("/").append(component);
        pos = end + 1;
    }
    return out.empty() ? "/" : out;
}

struct Expected {
    sandbox::Place place;
    std::string path;
    sandbox::Access access;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> directories, files;
    bool history = false;
    bool first = true;
    for (std::string& piece : fuzz::split_at_nul(data, size)) {
        if (piece.empty()) continue;
        const unsigned selector = static_cast<unsigned char>(piece.front());
        if (first) history = selector & 2;
        first = false;
        (selector & 1 ? files : directories).push_back(piece.substr(1));
    }

    // Which path, if any, generation must refuse: the first, directories before files, with a
    // line break or invalid UTF-8 (its rule would name another file than the one given).
    std::vector<std::string> all = directories;
    all.insert(all.end(), files.begin(), files.end());
    const std::string* refused = nullptr;
    for (const std::string& path : all) {
        if (path.find_first_of("\r\n") != std::string::npos || !is_utf8(path)) {
            refused = &path;
            break;
        }
    }

    Result<std::string> text = build_profile(directories, files, history);
    if (refused != nullptr) {
        require(!text.ok(), "a path with a line break or invalid UTF-8 is refused", *refused);
        const bool line_break = refused->find_first_of("\r\n") != std::string::npos;
        const std::string expected =
            (line_break ? "path contains a newline: " : "path is not valid UTF-8: ") + lossy_text(*refused);
        require(text.error().message() == expected, "the message names the first such path", text.error().message());
        return 0;
    }
    require(text.ok(), "every other path is written", text.ok() ? "" : text.error().message());
    require(text.value().rfind(PROFILE_TEMPLATE, 0) == 0, "the profile starts with the template");
    for (const std::string& path : all) {
        Result<std::string> quoted = quote_profile_string(path);
        require(quoted.ok() && text.value().find("\"" + quoted.value() + "\")\n") != std::string::npos,
                "each path stands quoted in the text", path);
    }

    auto policy = sandbox::read_profile(text.value(), PARAMS);
    bool acceptable = true;
    for (const std::string& path : all) acceptable = acceptable && !expected_form(path).empty();
    if (!acceptable) {
        require(!policy.ok(), "a path the kernel would see differently is refused, not dropped", text.value());
        return 0;
    }
    require(policy.ok(), "the launcher's profile is readable", policy.ok() ? "" : policy.failure().message);

    const sandbox::Access device = sandbox::ACCESS_FILE_WRITE_DATA | sandbox::ACCESS_FILE_IOCTL;
    std::vector<Expected> expected{
        {sandbox::Place::Literal, "/dev/null", device},
        {sandbox::Place::Literal, "/dev/tty", device},
        {sandbox::Place::Literal, "/dev/ptmx", device},
        {sandbox::Place::PseudoTerminals, "", device},
        {sandbox::Place::Literal, "/dev/pts/3", device},
        {sandbox::Place::Subpath, "/launch", sandbox::ACCESS_FILE_WRITE_ALL},
    };
    for (const std::string& path : directories) {
        expected.push_back({sandbox::Place::Subpath, expected_form(path), sandbox::ACCESS_FILE_WRITE_ALL});
    }
    if (history) expected.push_back({sandbox::Place::Literal, "/home/u/.bash_history", sandbox::ACCESS_FILE_WRITE_ALL});
    for (const std::string& path : files) {
        expected.push_back({sandbox::Place::Literal, expected_form(path), sandbox::ACCESS_FILE_WRITE_ALL});
    }

    const auto& rules = policy.value().rules;
    require(policy.value().system_base, "the base profile is imported");
    require(rules.size() == expected.size(), "one rule per named place", text.value());
    for (std::size_t i = 0; i < rules.size(); ++i) {
        require(rules[i].place == expected[i].place && rules[i].path == expected[i].path &&
                    rules[i].access == expected[i].access,
                "each rule is exactly the place named", rules[i].path);
    }
    return 0;
}
