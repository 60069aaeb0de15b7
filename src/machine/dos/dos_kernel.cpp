#include "machine/dos/dos_kernel.hpp"

#include "machine/hostfs/drives.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

DosTable build_table() {
    DosTable table{};
    add_console_functions(table);
    add_process_functions(table);
    add_exec_functions(table);
    add_drive_functions(table);
    add_find_functions(table);
    add_handle_functions(table);
    add_disk_functions(table);
    add_entry_functions(table);
    return table;
}

const DosTable& table() {
    static const DosTable t = build_table();
    return t;
}

}  // namespace

void dos_init(Machine& m) {
    m.dos = DosState{};
    drives_init(m);
}

void dos_call(Machine& m, Regs& regs) {
    DosFunction f = table()[regs.ah()];
    ++m.dos.call_number;
    uint16_t error = f ? f(m, regs) : dos_error::INVALID_FUNCTION;
    ++m.dos.call_number;
    if (error) {
        regs.ax = error;
        regs.flags = static_cast<uint16_t>(regs.flags | CARRY_FLAG);
    } else {
        regs.flags = static_cast<uint16_t>(regs.flags & ~CARRY_FLAG);
    }
    m.console->work_tick(m.video);
}

}  // namespace machine
