#include "machine/terminal_console.hpp"

#include <iostream>

#include "machine/headless_console.hpp"

namespace machine {

// Stand-in until the ncurses console is built: keys from standard input, no screen.
std::unique_ptr<Console> make_terminal_console() {
    return std::make_unique<HeadlessConsole>(std::cin, std::string(), nullptr);
}

}  // namespace machine
