// The terminal console: the machine's screen and keyboard on a real terminal through ncursesw.
#pragma once
#include <memory>

#include "machine/console.hpp"

namespace machine {

std::unique_ptr<Console> make_terminal_console();

}  // namespace machine
