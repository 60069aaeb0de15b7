// INT 21h function 4Bh, load and execute: the program path and the parameter block's command
// tail become a host program that runs to its end in the foreground.
#include "machine/dos/command_bridge.hpp"
#include "machine/dos/dos_kernel.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

constexpr uint8_t LOAD_AND_EXECUTE = 0x00;
constexpr uint16_t TAIL_POINTER = 2;  // offset of the command tail's far pointer in the block

// The command tail the parameter block at ES:BX points at: its length byte, then the text.
std::string command_tail(Machine& m, uint16_t block) {
    uint32_t base = linear(m.program.data_segment, block);
    uint16_t offset = read_word(m.memory, base + TAIL_POINTER);
    uint16_t segment = read_word(m.memory, base + TAIL_POINTER + 2);
    uint32_t tail = linear(segment, offset);
    uint8_t length = read_byte(m.memory, tail);
    std::string text;
    for (uint32_t i = 0; i < length && i < 127; ++i) {
        uint8_t c = read_byte(m.memory, tail + 1 + i);
        if (c == 0x0D) break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// AL = 00h; DS:DX the program path (the load takes it up to the first blank), ES:BX the
// parameter block. The program's ES is its data segment.
uint16_t load_and_execute(Machine& m, Regs& regs) {
    if (regs.al() != LOAD_AND_EXECUTE) return dos_error::INVALID_FUNCTION;
    std::optional<std::string> path = read_ds_path(m, regs.dx);
    if (!path) return dos_error::PATH_NOT_FOUND;
    std::string program = path->substr(0, path->find(' '));
    ChildProgram child;
    if (uint16_t error = host_launch(m, program, command_tail(m, regs.bx), child)) return error;
    release_idle_drives(m);
    ChildResult result = m.console->run_child(child);
    if (result.start_error) return dos_error_from_errno(result.start_error, 0x4B);
    return 0;
}

}  // namespace

void add_exec_functions(DosTable& table) { table[0x4B] = load_and_execute; }

}  // namespace machine
