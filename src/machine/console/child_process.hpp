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

// The lines written on a child's standard error when nothing runs: a command the interpreter
// cannot run, an argument naming an entry that leads outside its drive (or dangles), a working
// directory that no longer lies inside its drive.
constexpr const char* BAD_COMMAND = "Bad command or file name";
constexpr const char* ARGUMENT_DENIED = "Access denied";
constexpr const char* INVALID_DIRECTORY = "Invalid directory";

}  // namespace machine
