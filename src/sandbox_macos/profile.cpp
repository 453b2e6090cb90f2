/*
 * Builds the sandbox profile text: a fixed template whose last form, a file-write* allow for
 * WORKDIR, is left open so that build_profile can add one subpath rule per writable directory
 * before closing it. Writable files and the history file then go into a second file-write* form of
 * literal rules. Every path passes through quote_profile_string, which refuses line breaks and
 * bytes that are not UTF-8 and escapes the rest; the first refusal ends the build.
 */
#include "profile.h"

#include "lib/bytes.h"

namespace quarn {

// Ends inside an unclosed (allow file-write* form, which build_profile closes after the directory
// rules.
const std::string_view PROFILE_TEMPLATE =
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

Result<std::string> quote_profile_string(std::string_view path) {
    std::string text = lossy_text(path);
    if (text.find_first_of("\r\n") != std::string::npos) return LaunchError::path_newline(text);
    // A rule with U+FFFD in place of the invalid bytes would name another file than the one meant:
    // the named path would stay closed and a path that merely looks like it would be opened.
    if (text != path) return LaunchError::message("path is not valid UTF-8: " + text);
    std::string out;
    out.reserve(text.size());
    // Backslashes are doubled before quotes are escaped, so the escapes added for quotes stay single.
    for (char c : text) {
        if (c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    std::string quoted;
    quoted.reserve(out.size());
    for (char c : out) {
        if (c == '"') quoted.push_back('\\');
        quoted.push_back(c);
    }
    return quoted;
}

Result<std::string> build_profile(const std::vector<std::string>& directories, const std::vector<std::string>& files,
                                  bool has_history_file) {
    std::string text(PROFILE_TEMPLATE);
    auto append_rule = [&text](std::string_view kind, const std::string& path) -> Status {
        Result<std::string> quoted = quote_profile_string(path);
        if (!quoted.ok()) return std::move(quoted.error());
        text.append("    (").append(kind).append(" \"").append(quoted.value()).append("\")\n");
        return {};
    };
    for (const std::string& directory : directories) {
        if (Status s = append_rule("subpath", directory)) return std::move(*s);
    }
    text.append(")\n");
    // With no files and no history file, the second allow form would be empty, so it is left out.
    if (files.empty() && !has_history_file) return text;
    text.append("(allow file-write*\n");
    // Names the HISTFILE parameter, so the caller must bind it whenever has_history_file is true,
    // as apply_sandbox does when a history file is known.
    if (has_history_file) text.append("    (literal (param \"HISTFILE\"))\n");
    for (const std::string& file : files) {
        if (Status s = append_rule("literal", file)) return std::move(*s);
    }
    text.append(")\n");
    return text;
}

}  // namespace quarn
