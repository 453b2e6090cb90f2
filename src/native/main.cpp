// The console command as a plain program: the same parser and launch as the module's _cli_main,
// without starting an interpreter first.
#include <signal.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "lib/bytes.h"
#include "lib/cli_main.h"

namespace {

// The process's faults end it with status 1, the status a Python console command has when
// _cli_main raises, so both front ends give a caller the same answer.
constexpr int FAULT_STATUS = 1;

[[noreturn]] void fault(std::string_view text) {
    std::string line = "quarn: internal fault: " + std::string(text) + "\n";
    // Nothing more can be done when standard error itself is the stream that failed.
    [[maybe_unused]] ssize_t ignored = write(2, line.data(), line.size());
    _exit(FAULT_STATUS);
}

}  // namespace

int main(int argc, char** argv) {
    // The interpreter ignores SIGPIPE from its start, so a write to a closed pipe is a failed
    // write there, not a killed process; the launch restores the default before the exec.
    signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The module front end only ever sees arguments that are text (the interpreter decodes them
    // and refuses to hand undecodable ones on), so the same arguments are refused here.
    for (int i = 0; i < argc; ++i) {
        if (!quarn::is_utf8(argv[i])) fault("command-line arguments must be utf-8");
    }
    try {
        quarn::run_command_line(argc > 0 ? argv[0] : "quarn", args);
    } catch (const quarn::OutputError& error) {
        fault(error.what());
    }
    return 0;
}
