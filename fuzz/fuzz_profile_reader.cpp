// The Linux profile reader over arbitrary text, and the Landlock plan of whatever it accepts.
#include "fuzz_input.h"
#include "libsandbox_linux/landlock_plan.h"
#include "libsandbox_linux/sbpl.h"

using namespace quarn;
using fuzz::require;

namespace {

const sandbox::ProfileParams PARAMS{{"WORKDIR", "/launch//dir/"}, {"TTY", "/dev/pts/3"}, {"EMPTY", ""},
                                    {"RELATIVE", "a/b"}, {"DOTS", "/a/../b"}};

// What every accepted rule path must look like: absolute, no empty, `.` or `..` component and no
// trailing slash, so that the rule attaches to the place that was written.
bool normal(const std::string& path) {
    if (path == "/") return true;
    if (path.empty() || path.front() != '/' || path.back() == '/') return false;
    std::size_t pos = 1;
    while (pos <= path.size()) {
        const std::size_t end = std::min(path.find('/', pos), path.size());
        const std::string_view component = std::string_view(path).substr(pos, end - pos);
        if (component.empty() || component == "." || component == "..") return false;
        pos = end + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto policy = sandbox::read_profile(text, PARAMS);
    if (!policy.ok()) {
        require(!policy.failure().message.empty(), "failures say what failed");
        return 0;
    }
    for (const sandbox::PolicyRule& rule : policy.value().rules) {
        require(rule.access != 0, "rules grant something");
        if (rule.place == sandbox::Place::PseudoTerminals) {
            require(rule.path.empty(), "the terminal rule names no path");
        } else {
            require(normal(rule.path), "rule paths are absolute and normal", rule.path);
        }
    }
    for (int abi = 0; abi <= 8; ++abi) {
        const std::uint64_t handled = sandbox::handled_write_rights(abi);
        for (const sandbox::PlannedRule& planned : sandbox::plan_rules(policy.value(), abi)) {
            require(planned.rights != 0 && (planned.rights & ~handled) == 0, "planned rights are handled rights");
        }
    }
    return 0;
}
