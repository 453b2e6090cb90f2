// What the console command does with its parsed command line. Shared by the Python entry and
// the native front end so that both behave the same.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

inline constexpr int FAILURE_STATUS = 111;

// Writing to standard output or standard error failed.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Prints help or the version and returns; in every other case the process does not come back:
// it becomes the command or exits (111 on failure). Writes go straight to descriptors 1 and 2.
// Throws OutputError when a write fails.
void run_command_line(std::string_view prog, const std::vector<std::string>& args);

}  // namespace quarn
