// Starting a child program on the host and waiting for its end: fork, then exec with an
// argument vector, the exec's failure reported back through a close-on-exec pipe.
#pragma once
#include "machine/console/console.hpp"

namespace machine {

struct ChildSetup {
    bool null_input = false;  // standard input from /dev/null
    int terminal_fd = -1;     // the controlling terminal the child gets as its foreground job
};

// Runs child to its end. With a terminal the child leads a process group of its own that
// becomes the terminal's foreground group, and this process ignores SIGINT and SIGQUIT
// meanwhile, so Ctrl-C reaches the child only; the terminal comes back to this process after.
ChildResult run_child_process(const ChildProgram& child, const ChildSetup& setup);

// The line the command interpreter writes for a command it cannot run.
constexpr const char* BAD_COMMAND = "Bad command or file name";

}  // namespace machine
