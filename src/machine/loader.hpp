// The DOS loader: lays out the environment, the program segment prefix, the data segment and
// the stack segment as DOS does, runs the program and turns its end into an exit status.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

struct Machine;

// What the program's entry code finds, as DOS leaves the registers.
struct ProgramStart {
    Machine* machine = nullptr;
    uint16_t psp_segment = 0;    // DS and ES at entry
    uint16_t data_segment = 0;   // the program's data segment (its relocated DGROUP)
    uint16_t stack_segment = 0;  // the loader's stack segment, just above the static data
};

struct ProgramImage {
    uint16_t static_bytes = 0;  // static data at the bottom of the data segment
    uint16_t stack_need = 0;    // stack the program needs beyond its static data to be loaded
    void (*entry)(const ProgramStart&) = nullptr;
};

struct RunResult {
    int status = 0;       // 0 ended, 1 internal error or refused load, 3 key script ran out
    std::string message;  // for standard error, empty when none
};

// The DOS environment strings the machine gives a program.
std::vector<std::string> default_environment();

// Loads the program with the command tail (at most 126 characters) and runs it to its end.
RunResult run_program(Machine& m, const ProgramImage& image, std::string_view command_tail,
                      const std::vector<std::string>& environment = default_environment());

}  // namespace machine
