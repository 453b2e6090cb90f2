// Hostile input at the seam between the launcher and the Linux sandbox: the profile text the
// launcher writes for awkward paths must be read back as exactly those paths, and no profile
// text, however built, may bring down the process that compiles it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libsandbox_linux/sbpl.h"
#include "sandbox_macos/profile.h"

namespace quarn {
namespace {

const sandbox::ProfileParams PARAMS{{"WORKDIR", "/w"}, {"TTY", "/dev/tty"}};

// The paths of the rules that follow the template's six (devices, terminals, launch directory).
std::vector<std::string> extra_rule_paths(const sandbox::Policy& policy) {
    std::vector<std::string> paths;
    for (std::size_t i = 6; i < policy.rules.size(); ++i) paths.push_back(policy.rules[i].path);
    return paths;
}

TEST(HostileInput, AwkwardPathsReadBackExactly) {
    const std::vector<std::string> names = {
        "/q\"uote",  "/back\\slash", "/\\\"both\\\\\"", "/with space", "/semi;colon", "/(paren)", "/tab\there",
        "/#\"regex\"", "/\xC3\xA9t\xC3\xA9",  "/\xF0\x9F\x94\x92", "/trailing\\",   "/\"",
    };
    for (const std::string& name : names) {
        Result<std::string> text = build_profile({name}, {name + ".file"}, false);
        ASSERT_TRUE(text.ok()) << name;
        auto policy = sandbox::read_profile(text.value(), PARAMS);
        ASSERT_TRUE(policy.ok()) << name << ": " << policy.failure().message;
        EXPECT_EQ(extra_rule_paths(policy.value()), (std::vector<std::string>{name, name + ".file"})) << name;
    }
}

TEST(HostileInput, TenThousandPlacesStayInOrder) {
    std::vector<std::string> directories;
    for (int i = 0; i < 10000; ++i) directories.push_back("/extra/" + std::to_string(i));
    Result<std::string> text = build_profile(directories, {}, false);
    ASSERT_TRUE(text.ok());
    auto policy = sandbox::read_profile(text.value(), PARAMS);
    ASSERT_TRUE(policy.ok()) << policy.failure().message;
    EXPECT_EQ(extra_rule_paths(policy.value()), directories);
}

TEST(HostileInput, DeeplyNestedProfilesAreRefused) {
    const std::size_t depth = 1000000;
    const std::string nested = std::string(depth, '(') + std::string(depth, ')');
    const struct {
        std::string text, message;
    } cases[] = {
        {nested, "line 1: forms nested too deeply"},
        {"(version 1)\n(deny default)\n(allow file-write*\n" + nested + ")", "line 4: forms nested too deeply"},
        {std::string(depth, '('), "line 1: forms nested too deeply"},
    };
    for (const auto& c : cases) {
        auto policy = sandbox::read_profile(c.text, PARAMS);
        ASSERT_FALSE(policy.ok());
        EXPECT_EQ(policy.failure().message, c.message);
    }
}

}  // namespace
}  // namespace quarn
