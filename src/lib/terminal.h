// The history file, the terminal of the launch, and the descriptors the command must not inherit.
#pragma once

#include <string>

namespace quarn {

// {home}/.zsh_history, .bash_history or .sh_history, chosen by the shell's file name.
std::string choose_history_file(const std::string& shell, const std::string& home);

// The terminal of descriptor 0, 1 or 2 (the first that has one), else "/dev/tty".
std::string find_terminal();

// Closes descriptors 3 and up: on Linux all of them, elsewhere up to min(soft RLIMIT_NOFILE, 65536) - 1.
void close_inherited_descriptors();

}  // namespace quarn
