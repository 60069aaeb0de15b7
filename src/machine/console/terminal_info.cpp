/*
 * Loads the terminfo entry only long enough to copy out its verdict and colour count, so a
 * terminal can be refused with a message before ncurses starts on it.
 */
#include "machine/console/terminal_info.hpp"

#include <cstdlib>

// term.h defines a macro for every capability name; it is kept to this one small file.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace machine {

TerminalInfo probe_terminal(int fd) {
    TerminalInfo info;
    const char* type = std::getenv("TERM");
    std::string name = type && *type ? type : "(unset)";
    int status = 0;
    // With a status pointer, setupterm returns its failure here; given null it would print a
    // message and exit the process.
    if (setupterm(nullptr, fd, &status) != OK) {
        info.error = status == 0 ? "the terminal type " + name + " is not in the terminfo database"
                                 : "no terminfo database for the terminal type " + name;
        return info;
    }
    const char* move = tigetstr("cup");
    if (move == nullptr || move == reinterpret_cast<const char*>(-1)) {
        info.error = "the terminal type " + name + " cannot move the cursor";
    } else {
        info.known = true;
    }
    int count = tigetnum("colors");
    // A missing number comes back as -1 and becomes 0.
    info.colours = count > 0 ? count : 0;
    TERMINAL* entry = cur_term;
    // Detached before it is freed, so cur_term is not left pointing at a deleted entry.
    set_curterm(nullptr);
    del_curterm(entry);
    return info;
}

}  // namespace machine
