// The program's few direct calls to the machine, beside the gateway: interrupt vectors, its
// own handlers, issuing an interrupt, the memory block resize, and at entry the program's
// image, the PSP and what it points at, and the fault that ends the run.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "machine/loader.hpp"
#include "machine/registers.hpp"

namespace platform {

using HandlerRegs = machine::Regs;
using ProgramStart = machine::ProgramStart;
using ProgramImage = machine::ProgramImage;

// A word of the program segment prefix, as the entry code reads it.
uint16_t psp_word(const ProgramStart& start, uint16_t offset);
// Copies count bytes of real memory from segment:offset (zeros past the top of memory).
void copy_from_real_memory(const ProgramStart& start, uint16_t segment, uint16_t offset, uint8_t* to,
                           uint32_t count);
// A fault the program cannot go on from: the run ends with an internal error (status 1).
[[noreturn]] void program_fault(const std::string& what);

// INT 21h function 35h: the vector's far address (ES:BX).
machine::FarPtr get_interrupt_vector(uint8_t number);
// INT 21h function 25h: DS:DX becomes the vector.
void set_interrupt_vector(uint8_t number, machine::FarPtr address);
// Gives a handler of the program a far address of its own.
machine::FarPtr register_interrupt_handler(std::function<void(HandlerRegs&)> handler);
// Issues interrupt n with the registers given (for 90h: the previous critical-error handler).
void issue_interrupt(uint8_t number, HandlerRegs& regs);
// INT 21h function 4Ah: ES = segment, BX = paragraphs; false when DOS refuses.
bool resize_memory_block(uint16_t segment, uint16_t paragraphs);

}  // namespace platform
