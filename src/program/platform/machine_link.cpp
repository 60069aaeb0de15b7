/*
 * Passes the program's direct requests on to the machine. psp_word and copy_from_real_memory take
 * the machine from ProgramStart and so work before the data segment is attached; the vector,
 * interrupt and resize calls need current_machine.
 */
#include "program/platform/machine_link.hpp"

#include "machine/internal_error.hpp"
#include "machine/machine.hpp"
#include "program/platform/data_segment.hpp"

namespace platform {

uint16_t psp_word(const ProgramStart& start, uint16_t offset) {
    return machine::read_word(start.machine->memory, machine::linear(start.psp_segment, offset));
}

void copy_from_real_memory(const ProgramStart& start, uint16_t segment, uint16_t offset, uint8_t* to,
                           uint32_t count) {
    const auto& mem = start.machine->memory;
    uint32_t from = machine::linear(segment, offset);
    // Each byte is checked on its own: 4 bytes from 2 below the top of memory give two real bytes
    // and two zeros.
    for (uint32_t i = 0; i < count; ++i) to[i] = from + i < mem.bytes.size() ? mem.bytes[from + i] : 0;
}

void program_fault(const std::string& what) { machine::internal_error(what); }

machine::FarPtr get_interrupt_vector(uint8_t number) {
    return machine::get_vector(current_machine(), number);
}

void set_interrupt_vector(uint8_t number, machine::FarPtr address) {
    machine::set_vector(current_machine(), number, address);
}

machine::FarPtr register_interrupt_handler(std::function<void(HandlerRegs&)> handler) {
    return machine::register_handler(
        current_machine(), [handler = std::move(handler)](machine::Machine&, machine::Regs& r) { handler(r); });
}

void issue_interrupt(uint8_t number, HandlerRegs& regs) {
    // The caller's registers go in by reference, so the service's results land in them and the
    // shared DosRegs record is not touched; the critical-error handler reads its answer from AL
    // this way.
    machine::interrupt(current_machine(), number, regs);
}

bool resize_memory_block(uint16_t segment, uint16_t paragraphs) {
    uint16_t max = 0;
    return machine::resize_block(current_machine(), segment, paragraphs, max) == 0;
}

}  // namespace platform
