/*
 * Routes each INT 21h call through a 256-entry table, indexed by AH and built once on first use,
 * to a handler that works on the registers in place. An entry no group filled stays null and
 * counts as an invalid function.
 */
#include "machine/dos/dos_kernel.hpp"

#include "machine/drivefs/drives.hpp"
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

// A path from the program ends within 128 bytes, its NUL included.
constexpr size_t MAX_PATH_STRING = 128;

}  // namespace

std::optional<std::string> read_ds_path(Machine& m, uint16_t offset) {
    std::string out;
    uint32_t base = linear(m.program.data_segment, 0);
    for (size_t i = 0; i < MAX_PATH_STRING; ++i) {
        // The cast wraps the offset within its 64 KB segment: from offset FFFFh the second byte is
        // read at 0000h.
        uint8_t c = read_byte(m.memory, base + static_cast<uint16_t>(offset + i));
        if (c == 0) return out;
        out.push_back(static_cast<char>(c));
    }
    return std::nullopt;
}

void dos_init(Machine& m) {
    m.dos = DosState{};
    drives_init(m);
}

void dos_call(Machine& m, Regs& regs) {
    DosFunction f = table()[regs.ah()];
    // Raised on both sides of the handler, so the number seen during a call differs from the one
    // before and after it.
    ++m.drives.call_number;
    uint16_t error = f ? f(m, regs) : dos_error::INVALID_FUNCTION;
    ++m.drives.call_number;
    if (error) {
        // Only AX is replaced; other registers a failing handler set still reach the program, such
        // as the largest size resize_memory leaves in BX.
        regs.ax = error;
        regs.flags = static_cast<uint16_t>(regs.flags | CARRY_FLAG);
    } else {
        regs.flags = static_cast<uint16_t>(regs.flags & ~CARRY_FLAG);
    }
    m.console->work_tick(m.video);
}

}  // namespace machine
