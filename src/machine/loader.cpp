/*
 * Places a program in the machine's memory and runs its entry code to the end. The environment
 * goes just below the prefix, the data segment 16 paragraphs above it, and the stack segment after
 * the static data; the sizes are checked before memory is written. Whether the entry returns or
 * throws a std::exception, the program's handles are closed and then the console is shut down.
 * machine_init must have run first, since the console and the memory size are taken from the
 * machine.
 */
#include "machine/loader.hpp"

#include <exception>

#include "machine/dos/dos_kernel.hpp"
#include "machine/internal_error.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

// Rounds up: 17 bytes give (17 + 15) / 16 = 2 paragraphs.
constexpr uint16_t paragraphs_for(uint32_t bytes) { return static_cast<uint16_t>((bytes + 15) / 16); }

// Environment block: NAME=value strings each ending in NUL, then an empty string.
std::vector<uint8_t> environment_block(const std::vector<std::string>& environment) {
    std::vector<uint8_t> block;
    for (const std::string& entry : environment) {
        block.insert(block.end(), entry.begin(), entry.end());
        block.push_back(0);
    }
    block.push_back(0);
    if (environment.empty()) block.push_back(0);
    return block;
}

void write_psp(Machine& m, uint16_t psp, uint16_t env_segment, std::string_view tail) {
    uint32_t base = linear(psp, 0);
    write_byte(m.memory, base + 0x00, 0xCD);  // INT 20h: the terminate instruction
    write_byte(m.memory, base + 0x01, 0x20);
    write_word(m.memory, base + 0x02, top_segment(m.memory));
    write_word(m.memory, base + 0x2C, env_segment);
    write_byte(m.memory, base + 0x80, static_cast<uint8_t>(tail.size()));
    copy_in(m.memory, base + 0x81, tail.data(), static_cast<uint32_t>(tail.size()));
    write_byte(m.memory, base + 0x81 + static_cast<uint32_t>(tail.size()), 0x0D);
}

}  // namespace

std::vector<std::string> default_environment() { return {"COMSPEC=Z:\\COMMAND.COM", "PATH="}; }

RunResult run_program(Machine& m, const ProgramImage& image, std::string_view command_tail,
                      const std::vector<std::string>& environment) {
    RunResult result;
    // From 0x81 a tail of 126 ends at 0xFE, and its carriage return takes 0xFF, the last byte
    // before the data segment.
    if (command_tail.size() > 126) return {2, "command tail longer than 126 characters"};
    std::vector<uint8_t> env = environment_block(environment);
    uint16_t psp = PSP_SEGMENT;
    // The default environment is 23 + 6 + 1 = 30 bytes, so 2 paragraphs, and starts at 0x0FFE.
    uint16_t env_segment = static_cast<uint16_t>(psp - paragraphs_for(static_cast<uint32_t>(env.size())));
    uint16_t data_segment = static_cast<uint16_t>(psp + 0x10);
    uint16_t stack_segment = static_cast<uint16_t>(data_segment + paragraphs_for(image.static_bytes));
    uint32_t top = top_segment(m.memory);
    uint32_t heap_start = static_cast<uint32_t>(stack_segment - data_segment) * 16;
    uint32_t room = top > data_segment ? (top - data_segment) * 16 : 0;
    // A 16-bit offset reaches 64 KB, so memory beyond that does not count as room for static data
    // and stack.
    if (room > 0x10000) room = 0x10000;
    if (top <= data_segment || room < heap_start + image.stack_need) {
        m.console->shutdown();
        return {1, "Program too big to fit in memory"};
    }
    copy_in(m.memory, linear(env_segment, 0), env.data(), static_cast<uint32_t>(env.size()));
    write_psp(m, psp, env_segment, command_tail);
    m.program = ProgramBlock{psp, data_segment, env_segment, static_cast<uint16_t>(top)};
    m.command_tail = command_tail;
    // This area lies over the command tail in the prefix and may overwrite it; m.command_tail
    // keeps its own copy.
    m.dos.transfer_area = FarPtr{0x80, psp};

    ProgramStart start{&m, psp, data_segment, stack_segment};
    // ProgramEnd is itself a std::exception, so its handler must come first or its exit status
    // would be lost.
    try {
        image.entry(start);
    } catch (const ProgramEnd& end) {
        result = {end.status, end.message.empty() ? "" : program_message(m, end.message)};
    } catch (const std::exception& e) {
        result = {1, program_message(m, std::string("internal error: ") + e.what())};
    }
    close_program_handles(m);
    m.console->shutdown();
    return result;
}

}  // namespace machine
