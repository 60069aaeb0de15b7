// The bridge from DOS load and execute to host programs: the command interpreter
// Z:\COMMAND.COM stood in for by the user's shell or a DOS command search, host executables
// run directly. No host shell ever parses a command line: programs get argument vectors.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/console/console.hpp"

namespace machine {

struct Machine;

// The program path that names the command interpreter (compared without regard to case).
constexpr std::string_view COMMAND_INTERPRETER = "Z:\\COMMAND.COM";

// What a load and execute of program (a DOS path) with the command tail text runs on the host.
// 0, or the DOS error code of the failed load: 2 not found, 5 no execute permission (a
// directory, a device), 11 not an executable format.
uint16_t host_launch(Machine& m, std::string_view program, std::string_view tail, ChildProgram& out);

// The words of a command line, split at blanks and tabs.
std::vector<std::string> command_words(std::string_view text);

}  // namespace machine
