// INT 21h console functions: 02h display character, 08h read key without echo, 09h display
// string.
#include <string>

#include "machine/dos/dos_kernel.hpp"
#include "machine/drivefs/drives.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

// Each handler takes its arguments from the registers, leaves its result in AL and returns 0.
// Output goes through console_output; input blocks on the console, with m.pending_scan carrying
// state from one read to the next.
constexpr uint8_t CTRL_C = 3;

// Tells the console where the program is, when that has changed since it was last told.
void tell_place(Machine& m) {
    const DriveTable& table = m.drives.table;
    const Drive* d = drive_at(m, table.current);
    std::pair<uint8_t, std::vector<DosKey>> now{table.current, d ? d->current : std::vector<DosKey>{}};
    if (m.dos.place_told == now) return;
    m.dos.place_told = std::move(now);
    m.console->place_changed(current_place(m));
}

uint16_t display_character(Machine& m, Regs& regs) {
    char c = static_cast<char>(regs.dl());
    console_output(m, std::string_view(&c, 1));
    regs.set_al(regs.dl());
    return 0;
}

uint16_t read_key(Machine& m, Regs& regs) {
    if (m.pending_scan) {
        regs.set_al(*m.pending_scan);
        m.pending_scan.reset();
        return 0;
    }
    release_idle_drives(m);
    tell_place(m);
    for (;;) {
        Keystroke key = m.console->wait_key(m.video);
        if (key.ascii == CTRL_C) {
            Regs ctrl_c = regs;
            call_vector(m, 0x23, ctrl_c);
            continue;  // the handler chose to go on: read again
        }
        if (key.ascii == 0) m.pending_scan = key.scan;
        regs.set_al(key.ascii);
        return 0;
    }
}

uint16_t display_string(Machine& m, Regs& regs) {
    uint32_t at = linear(m.program.data_segment, regs.dx);
    std::string text;
    // Without a '$' the text ends after 65536 bytes.
    for (uint32_t n = 0; n < 0x10000; ++n) {
        char c = static_cast<char>(read_byte(m.memory, at + n));
        if (c == '$') break;
        text.push_back(c);
    }
    console_output(m, text);
    regs.set_al('$');
    return 0;
}

}  // namespace

void add_console_functions(DosTable& table) {
    table[0x02] = display_character;
    table[0x08] = read_key;
    table[0x09] = display_string;
}

}  // namespace machine
