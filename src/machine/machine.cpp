/*
 * Builds a machine and routes its interrupts. The vector table lies in the machine's own memory as
 * offset and segment words, while the handlers are C++ functions in m.handlers; a handler's
 * segment encodes its index, which ties the two together. Interrupts 10h, 11h and 21h go straight
 * to the BIOS and DOS code without reading the table, and the others go through call_vector.
 * machine_init has to run first, and the console must outlive the machine's use of it.
 */
#include "machine/machine.hpp"

#include <unistd.h>

#include "machine/bios/bios.hpp"
#include "machine/console/write_signals.hpp"
#include "machine/critical_error_codes.hpp"
#include "machine/dos/dos_kernel.hpp"
#include "machine/internal_error.hpp"

namespace machine {

namespace {

// With no handler of the program's own, a critical error is answered with fail.
void default_critical_error(Machine&, Regs& regs) { regs.set_al(CRITICAL_FAIL); }

// Unwinds out of the interrupt to end the run with status 0 and no message.
void default_ctrl_c(Machine&, Regs&) { throw ProgramEnd{0, ""}; }

// A handler that does nothing, for vectors no one has set.
void no_handler(Machine&, Regs&) {}

}  // namespace

void machine_init(Machine& m, const MachineConfig& config, Console& console) {
    m.config = config;
    m.console = &console;
    // A write past the file size limit or into a pipe no one reads fails, and the run says so.
    write_signals::ignore();
    // A paragraph is 16 bytes, so the default 40960 give 655360. This clears the vector table too,
    // so it must come before the vectors are set.
    m.memory.bytes.assign(static_cast<size_t>(config.memory_paragraphs) * 16, 0);
    m.video = VideoState{};
    m.pending_scan.reset();
    // Addresses count from the list's size, so the next handler registered is at F100h:0 again.
    m.handlers.clear();
    m.program = ProgramBlock{};
    switch (config.adapter) {
        case Adapter::Colour: m.monochrome = false; break;
        case Adapter::Mono: m.monochrome = true; break;
        case Adapter::Automatic: m.monochrome = console.monochrome(); break;
    }
    // One handler serves all 256 vectors, so call_vector finds a target even for a number that is
    // never set.
    FarPtr nothing = register_handler(m, no_handler);
    for (int v = 0; v < 256; ++v) set_vector(m, static_cast<uint8_t>(v), nothing);
    set_vector(m, CRITICAL_ERROR_VECTOR, register_handler(m, default_critical_error));
    set_vector(m, CTRL_C_VECTOR, register_handler(m, default_ctrl_c));
    dos_init(m);
}

std::string program_message(const Machine& m, const std::string& text) {
    const std::string& name = m.config.profile.name;
    return name.empty() ? text : name + ": " + text;
}

FarPtr register_handler(Machine& m, Handler handler) {
    // Keeps the highest handler segment at FEFFh, so the 16-bit sum below cannot wrap.
    if (m.handlers.size() >= 0x0E00) internal_error("too many interrupt handlers");
    m.handlers.push_back(std::move(handler));
    return FarPtr{0, static_cast<uint16_t>(HANDLER_SEGMENT_BASE + m.handlers.size() - 1)};
}

FarPtr get_vector(const Machine& m, uint8_t number) {
    // Four bytes a vector: 21h is at 84h, offset word first.
    uint32_t at = number * 4u;
    return FarPtr{read_word(m.memory, at), read_word(m.memory, at + 2)};
}

void set_vector(Machine& m, uint8_t number, FarPtr address) {
    uint32_t at = number * 4u;
    write_word(m.memory, at, address.offset);
    write_word(m.memory, at + 2, address.segment);
}

void call_vector(Machine& m, uint8_t number, Regs& regs) {
    FarPtr target = get_vector(m, number);
    size_t index = static_cast<size_t>(target.segment - HANDLER_SEGMENT_BASE);
    // A program can write any words into the table, so the address is checked before it is used as
    // an index.
    if (target.segment < HANDLER_SEGMENT_BASE || target.offset != 0 || index >= m.handlers.size())
        internal_error("interrupt vector points at no handler");
    // Copy the handler: it may register others while it runs.
    Handler handler = m.handlers[index];
    handler(m, regs);
}

void interrupt(Machine& m, uint8_t number, Regs& regs) {
    switch (number) {
        case 0x10: bios_video(m, regs); break;
        case 0x11: bios_equipment(m, regs); break;
        case 0x21: dos_call(m, regs); break;
        default: call_vector(m, number, regs); break;
    }
}

uint16_t resize_block(Machine& m, uint16_t segment, uint16_t paragraphs, uint16_t& max_paragraphs) {
    constexpr uint16_t INVALID_BLOCK = 9, NOT_ENOUGH_MEMORY = 8;
    if (segment != m.program.psp_segment) return INVALID_BLOCK;
    uint32_t top = top_segment(m.memory);
    // Set before the size check, so a refused request still learns the limit: block 1000h under a
    // top of A000h gives 9000h.
    max_paragraphs = static_cast<uint16_t>(top - segment);
    // Summed in 32 bits, so a huge request cannot wrap round and pass.
    if (static_cast<uint32_t>(segment) + paragraphs > top) return NOT_ENOUGH_MEMORY;
    m.program.block_end = static_cast<uint16_t>(segment + paragraphs);
    return 0;
}

void console_output(Machine& m, std::string_view bytes) { m.console->write_output(bytes); }

void note_video_use(Machine& m) {
    // The console is told once, at the first use.
    if (!m.video.used) {
        m.video.used = true;
        m.console->video_started();
    }
}

}  // namespace machine
