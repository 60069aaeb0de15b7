// Internal errors and the one exception that ends the program from inside.
#pragma once
#include <exception>
#include <string>

namespace machine {

// Ends the running program (INT 23h, the abort answer, a key script that ran out); only the
// loader catches it, so scoped frames and host descriptors are released on the way.
struct ProgramEnd : std::exception {
    ProgramEnd(int exit_status, std::string text) : status(exit_status), message(std::move(text)) {}
    const char* what() const noexcept override { return message.c_str(); }

    int status;           // the host exit status the run ends with
    std::string message;  // said on standard error when not empty, after the program's name
};

// A fault of the program or the machine: the run ends the same way, with exit status 1.
[[noreturn]] void internal_error(const std::string& what);

}  // namespace machine
