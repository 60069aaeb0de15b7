// The terminal console: the machine's screen and keyboard on a real terminal through ncursesw.
#pragma once
#include <memory>

#include "machine/console/console.hpp"

namespace machine {

// The console of the terminal on standard input and output; null, with the reason said on
// standard error, when they are no terminal ncurses can drive.
std::unique_ptr<Console> make_terminal_console();

}  // namespace machine
