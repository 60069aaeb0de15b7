// Internal errors and the one exception that ends the program from inside.
#pragma once
#include <string>

namespace machine {

// Ends the running program (INT 23h, the abort answer, a key script that ran out); only the
// loader catches it, so scoped frames and host descriptors are released on the way.
struct ProgramEnd {
    int status;           // the host exit status the run ends with
    std::string message;  // said on standard error when not empty
};

// A fault of the program or the machine: the run ends the same way, with exit status 1.
[[noreturn]] void internal_error(const std::string& what);

}  // namespace machine
