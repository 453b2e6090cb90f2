/*
 * Exercises apply_sandbox against a fake SandboxLibrary whose six callbacks log each call into a
 * Recorder and fail on request. The callbacks are captureless lambdas, so they reach test state
 * only through the global recorder, which the fixture points at its own Recorder before each test.
 * Tests compare the logged call sequence to check the order in which parameters are bound, that
 * compilation sees the profile text unchanged, and that each tested failure frees only the objects
 * already created, profile before params, and reports the expected message.
 */
#include "sandbox_macos/apply.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

// A sandbox library that records every call and fails where a test asks it to.
struct Recorder {
    std::vector<std::string> calls;
    bool fail_create = false;
    // Compared with sets, which starts at zero, so 1 fails the second call (TTY) and -1 never
    // matches.
    int fail_set_at = -1;  // index of the set_param call that fails
    bool fail_compile = false;
    // Copied into the error out-parameter when compilation fails; left null, compilation fails
    // with no message, which the case table expects to become a generic message.
    const char* compile_message = nullptr;
    bool fail_apply = false;
    int sets = 0;
    std::string compiled_text;
};
// A global because the callbacks below are plain lambdas without captures; SetUp points it at the
// fixture's Recorder.
Recorder* recorder;
// Only their addresses matter: they are opaque handles the fake hands out and then checks on every
// later call, so apply_sandbox must pass the same objects through.
int params_token, profile_token;

const SandboxLibrary fake{
    []() -> void* {
        recorder->calls.push_back("create_params");
        if (recorder->fail_create) {
            // errno is set before returning null because the expected message is built from errno,
            // e.g. ENOMEM gives os error 12.
            errno = ENOMEM;
            return nullptr;
        }
        return &params_token;
    },
    [](void* params, const char* key, const char* value) -> int {
        EXPECT_EQ(params, &params_token);
        recorder->calls.push_back(std::string("set_param ") + key + "=" + value);
        // Post-increment, so the comparison sees this call's index: 0 for WORKDIR, 1 for TTY, 2
        // for HISTFILE.
        if (recorder->sets++ == recorder->fail_set_at) {
            errno = EINVAL;
            return -1;
        }
        return 0;
    },
    [](const char* profile, void* params, char** error) -> void* {
        EXPECT_EQ(params, &params_token);
        // apply_sandbox must hand over an error slot that starts null; the fake writes to it only
        // on failure.
        EXPECT_EQ(*error, nullptr);
        recorder->calls.push_back("compile_string");
        recorder->compiled_text = profile;
        if (recorder->fail_compile) {
            // Only a non-null message is written, leaving the slot null for the case that fails
            // without one.
            if (recorder->compile_message != nullptr) *error = strdup(recorder->compile_message);
            return nullptr;
        }
        return &profile_token;
    },
    [](void* profile) -> int {
        EXPECT_EQ(profile, &profile_token);
        recorder->calls.push_back("apply");
        if (recorder->fail_apply) {
            errno = EPERM;
            return -1;
        }
        return 0;
    },
    [](void* profile) {
        EXPECT_EQ(profile, &profile_token);
        recorder->calls.push_back("free_profile");
    },
    [](void* params) {
        EXPECT_EQ(params, &params_token);
        recorder->calls.push_back("free_params");
    },
};

using Calls = std::vector<std::string>;

class ApplySandboxTest : public ::testing::Test {
protected:
    // Runs before each test so the global callbacks log into this fixture's fresh Recorder.
    void SetUp() override { recorder = &rec; }
    // The defaults give the full three-parameter run; tests pass nullopt to drop HISTFILE or feed
    // profiles and histories that must be refused.
    Status run(std::optional<std::string> history = "/h/.zsh_history", std::string profile = "(version 1)") {
        return apply_sandbox(fake, profile, "/work", "/dev/pts/1", history);
    }
    Recorder rec;
};

TEST_F(ApplySandboxTest, BindsParametersInOrderThenCompilesAppliesAndReleases) {
    // An empty Status means success.
    EXPECT_FALSE(run().has_value());
    EXPECT_EQ(rec.calls, (Calls{"create_params", "set_param WORKDIR=/work", "set_param TTY=/dev/pts/1",
                                "set_param HISTFILE=/h/.zsh_history", "compile_string", "apply", "free_profile",
                                "free_params"}));
    EXPECT_EQ(rec.compiled_text, "(version 1)");
}

TEST_F(ApplySandboxTest, WithoutHistoryFileTwoParameters) {
    EXPECT_FALSE(run(std::nullopt).has_value());
    EXPECT_EQ(rec.calls, (Calls{"create_params", "set_param WORKDIR=/work", "set_param TTY=/dev/pts/1",
                                "compile_string", "apply", "free_profile", "free_params"}));
}

TEST_F(ApplySandboxTest, EachFailureReleasesWhatExists) {
    // strerror is called at run time so the expectation follows the platform's wording; the
    // message format appends the os error number.
    const std::string eperm = std::string(strerror(EPERM)) + " (os error 1)";
    const std::string einval = std::string(strerror(EINVAL)) + " (os error 22)";
    // Each case sets up a Recorder, runs, and expects the exact message and the exact call log. A
    // NUL in the history stops before any HISTFILE call; a NUL in the profile stops after all
    // parameters but before compiling; in both only the params are freed.
    const struct {
        void (*setup)(Recorder&);
        std::optional<std::string> history;
        std::string profile;
        std::string message;
        Calls calls;
    } cases[] = {
        {[](Recorder& r) { r.fail_create = true; }, std::nullopt, "p",
         "sandbox_create_params: " + std::string(strerror(ENOMEM)) + " (os error 12)", {"create_params"}},
        {[](Recorder& r) { r.fail_set_at = 1; }, "/h", "p", "sandbox_set_param: " + einval,
         {"create_params", "set_param WORKDIR=/work", "set_param TTY=/dev/pts/1", "free_params"}},
        {[](Recorder&) {}, std::string("/h\0x", 4), "p", "paths and arguments cannot contain NUL bytes",
         {"create_params", "set_param WORKDIR=/work", "set_param TTY=/dev/pts/1", "free_params"}},
        {[](Recorder&) {}, "/h", std::string("p\0q", 3), "sandbox profile contains NUL bytes",
         {"create_params", "set_param WORKDIR=/work", "set_param TTY=/dev/pts/1", "set_param HISTFILE=/h",
          "free_params"}},
        {[](Recorder& r) {
             // A compile failure with a message is reported verbatim, without a function-name
             // prefix.
             r.fail_compile = true;
             r.compile_message = "line 3: unknown operation `frob`";
         },
         std::nullopt, "p", "line 3: unknown operation `frob`",
         {"create_params", "set_param WORKDIR=/work", "set_param TTY=/dev/pts/1", "compile_string", "free_params"}},
        {[](Recorder& r) {
             r.fail_compile = true;
             // An invalid byte in the library's message must come back replaced by the replacement
             // sequence, as lossy_text does.
             r.compile_message = "bad \xff byte";
         },
         std::nullopt, "p", "bad \xEF\xBF\xBD byte",
         {"create_params", "set_param WORKDIR=/work", "set_param TTY=/dev/pts/1", "compile_string", "free_params"}},
        {[](Recorder& r) { r.fail_compile = true; }, std::nullopt, "p", "sandbox profile compilation failed",
         {"create_params", "set_param WORKDIR=/work", "set_param TTY=/dev/pts/1", "compile_string", "free_params"}},
        {[](Recorder& r) { r.fail_apply = true; }, std::nullopt, "p", "sandbox_apply: " + eperm,
         {"create_params", "set_param WORKDIR=/work", "set_param TTY=/dev/pts/1", "compile_string", "apply",
          "free_profile", "free_params"}},
    };
    for (const auto& c : cases) {
        // Reset between cases so the call log and set counter do not carry over; the global still
        // points at rec because only its contents change.
        rec = Recorder{};
        c.setup(rec);
        Status status = run(c.history, c.profile);
        // ASSERT ends the test on an unexpected success, since the next line dereferences the
        // Status.
        ASSERT_TRUE(status.has_value()) << c.message;
        EXPECT_EQ(status->message(), c.message);
        EXPECT_EQ(rec.calls, c.calls) << c.message;
    }
}

}  // namespace
}  // namespace quarn
