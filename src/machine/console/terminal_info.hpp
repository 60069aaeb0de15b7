// What the terminal's terminfo entry says, read before the terminal enters full-screen mode.
#pragma once
#include <string>

namespace machine {

struct TerminalInfo {
    bool known = false;  // TERM names a terminfo entry that can address the cursor
    int colours = 0;     // 0 when the terminal shows no colours
    std::string error;   // why it is not known
};

// Reads the entry for TERM, as it applies to the terminal on descriptor fd.
TerminalInfo probe_terminal(int fd);

}  // namespace machine
