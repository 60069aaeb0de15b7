// INT 21h process functions: 25h set vector, 35h get vector, 4Ah resize memory block.
// The program calls 25h, 35h and 4Ah directly; the table serves any other caller.
#include "machine/dos/dos_kernel.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

// 25h: DS:DX is the new vector; the program's DS is its data segment.
uint16_t set_interrupt_vector(Machine& m, Regs& regs) {
    set_vector(m, regs.al(), FarPtr{regs.dx, m.program.data_segment});
    return 0;
}

// 35h: ES:BX; only BX fits the register record, the segment goes in the ES the program reads
// through the direct interface.
uint16_t get_interrupt_vector(Machine& m, Regs& regs) {
    regs.bx = get_vector(m, regs.al()).offset;
    return 0;
}

uint16_t resize_memory(Machine& m, Regs& regs) {
    uint16_t max = 0;
    uint16_t error = resize_block(m, m.program.psp_segment, regs.bx, max);
    if (error) regs.bx = max;
    return error;
}

}  // namespace

void add_process_functions(DosTable& table) {
    table[0x25] = set_interrupt_vector;
    table[0x35] = get_interrupt_vector;
    table[0x4A] = resize_memory;
}

}  // namespace machine
