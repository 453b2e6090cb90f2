/*
 * Drives parse_command_line with argument vectors and checks the classified outcome: a usage error
 * with its exact text, a run with its collected options and command, or an immediate help, version
 * or kernel-install action. The tables fix precedence: whichever of an unknown option and -h comes
 * first decides the outcome, --version overrides --kernel-install, and --kernel-install refuses
 * every other option or command. usage_text is checked for its first line, the absence of the
 * {prog} placeholder, a sample line, and its exact last line.
 */
#include "lib/cli.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using Args = std::vector<std::string>;

struct ErrorCase {
    Args args;
    std::string message;
};

TEST(ParseCommandLine, UsageErrorsCarryExactMessages) {
    // Only unknown options given with =value, and unknown short options, are errors here; a bare
    // unknown long name such as --frobnicate starts a direct command, as the run table shows. An
    // empty value counts as missing, and a repeated -c is reported before the second value's
    // encoding is checked.
    const ErrorCase cases[] = {
        {{"--frob=1"}, "unknown option --frob"},
        {{"--help=1"}, "unknown option --help"},
        {{"--no-config=1"}, "unknown option --no-config"},
        {{"--=x"}, "unknown option --"},
        {{"--="}, "-- requires a value"},
        {{"--write="}, "--write requires a value"},
        {{"-x"}, "unknown option -x"},
        {{"-w"}, "--write requires a value"},
        {{"-w", ""}, "--write requires a value"},
        {{"-d"}, "--env-dir requires a value"},
        {{"--unset-env"}, "--unset-env requires a value"},
        {{"-c"}, "--command requires a value"},
        {{"--config"}, "--config requires a value"},
        {{"--\xff=1"}, "option names must be utf-8"},
        {{"-d", "\xff"}, "environment variable names must be utf-8"},
        {{"--unset-env=\xfe"}, "environment variable names must be utf-8"},
        {{"-c", "\xff"}, "shell command must be utf-8"},
        {{"-c", "a", "-c", "b"}, "--command/-c may only be used once"},
        {{"-c", "a", "-c", "\xff"}, "--command/-c may only be used once"},
        {{"-c", "make", "ls"}, "use either --command/-c or a direct command, not both"},
        {{"--config", "a", "--no-config"}, "--config and --no-config cannot be used together"},
        {{"--no-config", "--config", "a"}, "--config and --no-config cannot be used together"},
        {{"--no-config", "--config"}, "--config and --no-config cannot be used together"},
        {{"--no-config", "--config=a"}, "--config and --no-config cannot be used together"},
        {{"--kernel-install", "--no-config"}, "--kernel-install cannot be combined with other options or commands"},
        {{"--kernel-install", "ls"}, "--kernel-install cannot be combined with other options or commands"},
        {{"--kernel-install", "-w", "/x"}, "--kernel-install cannot be combined with other options or commands"},
        {{"--kernel-install", "-c", "ls"}, "--kernel-install cannot be combined with other options or commands"},
        {{"--frob=1", "-h"}, "unknown option --frob"},
    };
    for (const ErrorCase& c : cases) {
        CliOutcome outcome = parse_command_line(c.args);
        // ASSERT because error is only set, and dereferenced, for usage errors.
        ASSERT_EQ(outcome.kind, CliOutcome::Kind::UsageError) << c.message;
        EXPECT_EQ(outcome.error->message(), c.message);
    }
}

struct RunCase {
    Args args;
    LaunchCommand::Kind kind;
    Args direct;
    std::string shell_text;
};

TEST(ParseCommandLine, CommandsAreRecognised) {
    // A lone -- gives the interactive shell and a second -- becomes the command's first word;
    // after the first command word, option-like words such as -w are passed to the command, not
    // parsed.
    const RunCase cases[] = {
        {{}, LaunchCommand::Kind::InteractiveShell, {}, ""},
        {{"--"}, LaunchCommand::Kind::InteractiveShell, {}, ""},
        {{"ls", "-la"}, LaunchCommand::Kind::Direct, {"ls", "-la"}, ""},
        {{"ls", "-h"}, LaunchCommand::Kind::Direct, {"ls", "-h"}, ""},
        {{"--", "-h"}, LaunchCommand::Kind::Direct, {"-h"}, ""},
        {{"--", "--", "x"}, LaunchCommand::Kind::Direct, {"--", "x"}, ""},
        {{"--frobnicate", "x"}, LaunchCommand::Kind::Direct, {"--frobnicate", "x"}, ""},
        {{"-wPATH"}, LaunchCommand::Kind::Direct, {"-wPATH"}, ""},
        {{"-"}, LaunchCommand::Kind::Direct, {"-"}, ""},
        {{"\xff"}, LaunchCommand::Kind::Direct, {"\xff"}, ""},
        {{"-w", "/x", "make", "-w", "y"}, LaunchCommand::Kind::Direct, {"make", "-w", "y"}, ""},
        {{"-c", "make test"}, LaunchCommand::Kind::ShellCommand, {}, "make test"},
        {{"--command=echo hi"}, LaunchCommand::Kind::ShellCommand, {}, "echo hi"},
    };
    for (const RunCase& c : cases) {
        CliOutcome outcome = parse_command_line(c.args);
        ASSERT_EQ(outcome.kind, CliOutcome::Kind::Run);
        // argv and text are compared for every kind, so kinds that do not use them must leave them
        // empty.
        EXPECT_EQ(outcome.options.command.kind, c.kind);
        EXPECT_EQ(outcome.options.command.argv, c.direct);
        EXPECT_EQ(outcome.options.command.text, c.shell_text);
    }
}

TEST(ParseCommandLine, OptionValuesAreCollectedInOrder) {
    // Values that look like options, such as -x after -w, are still taken as values; repeated
    // options collect in order, duplicates kept, while the last --config wins.
    CliOutcome outcome = parse_command_line({"-w", "-x", "--write=/b", "-d", "A", "--env-dir", "B", "-u", "C",
                                             "--unset-env=C", "--config", "a", "--config=b", "--", "run"});
    ASSERT_EQ(outcome.kind, CliOutcome::Kind::Run);
    const LaunchOptions& o = outcome.options;
    EXPECT_EQ(o.write, (Args{"-x", "/b"}));
    EXPECT_EQ(o.env_dir, (Args{"A", "B"}));
    EXPECT_EQ(o.unset_env, (Args{"C", "C"}));
    EXPECT_EQ(o.config.kind, ConfigSource::Kind::Explicit);
    EXPECT_EQ(o.config.path, "b");
    EXPECT_EQ(o.command.argv, (Args{"run"}));

    // Repeating --no-config is allowed, unlike mixing it with --config.
    CliOutcome disabled = parse_command_line({"--no-config", "--no-config"});
    EXPECT_EQ(disabled.options.config.kind, ConfigSource::Kind::Disabled);
    // Without any config option the standard locations are searched.
    EXPECT_EQ(parse_command_line({}).options.config.kind, ConfigSource::Kind::Search);
}

TEST(ParseCommandLine, ImmediateActions) {
    // These actions win over later arguments, which are not validated, so the trailing unknown
    // options are not reported.
    EXPECT_EQ(parse_command_line({"-h", "--frob=1"}).kind, CliOutcome::Kind::Help);
    EXPECT_EQ(parse_command_line({"-w", "x", "--help"}).kind, CliOutcome::Kind::Help);
    EXPECT_EQ(parse_command_line({"--version", "-x"}).kind, CliOutcome::Kind::Version);
    EXPECT_EQ(parse_command_line({"--kernel-install"}).kind, CliOutcome::Kind::KernelInstall);
    EXPECT_EQ(parse_command_line({"--kernel-install", "--kernel-install"}).kind, CliOutcome::Kind::KernelInstall);
    EXPECT_EQ(parse_command_line({"--kernel-install", "--version"}).kind, CliOutcome::Kind::Version);
}

TEST(UsageText, FillsTheProgramNameOnce) {
    std::string text = usage_text("/usr/bin/quarn");
    // rfind from position 0 can only match at the start, so this is a starts-with test.
    EXPECT_EQ(text.rfind("Usage: /usr/bin/quarn [options] [--] [command [args...]]\n", 0), 0u);
    EXPECT_EQ(text.find("{prog}"), std::string::npos);
    EXPECT_NE(text.find("\n--version          Show version and exit\n"), std::string::npos);
    const std::string last_line = "\nFormat: version = 1, write = [\"/path\"], optional_write = [\"/path\"]\n";
    // Comparing the tail checks that the format line, with its newline, ends the text.
    EXPECT_EQ(text.substr(text.size() - last_line.size()), last_line);
}

}  // namespace
}  // namespace quarn
