// The terminal console: the machine's screen and keyboard on a real terminal through ncursesw.
#pragma once
#include <memory>

#include <string>

#include "machine/console/console.hpp"
#include "machine/machine_config.hpp"

namespace machine {

// The console of the terminal on standard input and output, for the program the profile names;
// with title, it sets the terminal's title where the terminal has one. Null, with the reason in
// error, when they are no terminal ncurses can drive.
std::unique_ptr<Console> make_terminal_console(const ProgramProfile& profile, bool title, std::string& error);

}  // namespace machine
