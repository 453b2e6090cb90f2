/*
 * Runs the console command. parse_command_line decides the outcome; help and version text go to
 * stdout and the function returns. Usage, kernel-install and launch errors go to stderr through
 * fail, which ends the process with FAILURE_STATUS, while a completed kernel install exits with 0.
 */
#include "cli_main.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "cli.h"
#include "kernel_install.h"
#include "launch.h"

namespace quarn {
namespace {

// Loops because write may take only part of the text, and retries on EINTR. Any other error, or a
// write of zero bytes, throws OutputError naming stdout or stderr; for a zero-byte write the error
// reported is EIO.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::string what = fd == 1 ? "failed printing to stdout: " : "failed printing to stderr: ";
            throw OutputError(what + IoError::from_errno(n < 0 ? errno : EIO).text());
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
}

// Writes `quarn: `, the message and the trailer in one write_all call. For usage errors the
// trailer is a blank line and the help text.
[[noreturn]] void fail(const LaunchError& error, std::string_view trailer = {}) {
    write_all(2, "quarn: " + error.message() + "\n" + std::string(trailer));
    // The C library's exit: the embedding interpreter's own shutdown does not run.
    exit(FAILURE_STATUS);
}

}  // namespace

void run_command_line(std::string_view prog, const std::vector<std::string>& args) {
    CliOutcome outcome = parse_command_line(args);
    switch (outcome.kind) {
        case CliOutcome::Kind::Help:
            write_all(1, usage_text(prog));
            return;
        case CliOutcome::Kind::Version:
            write_all(1, VERSION_LINE);
            return;
        // fail never returns, so no case falls into the next.
        case CliOutcome::Kind::UsageError:
            fail(*outcome.error, "\n" + usage_text(prog));
        // Prints the text install_kernel_settings returns, then exits with 0 instead of returning
        // to the caller.
        case CliOutcome::Kind::KernelInstall: {
            Result<std::string> done = install_kernel_settings();
            if (!done.ok()) fail(done.error());
            write_all(1, "quarn: " + done.value() + "\n");
            exit(0);
        }
        case CliOutcome::Kind::Run:
            // Whatever launch returns is reported as an error, so this branch ends the process
            // with FAILURE_STATUS whenever launch comes back.
            fail(launch(std::move(outcome.options)));
    }
}

}  // namespace quarn
