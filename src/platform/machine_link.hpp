// The program's few direct calls to the machine, beside the gateway: interrupt vectors, its
// own handlers, issuing an interrupt, the memory block resize.
#pragma once
#include <cstdint>
#include <functional>

#include "machine/registers.hpp"

namespace platform {

using HandlerRegs = machine::Regs;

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
