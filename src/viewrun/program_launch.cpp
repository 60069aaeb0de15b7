/*
 * Sends drive, directory and terminal requests to DOS through dos_regs() and interrupt 0x21. Text
 * for DOS is first copied into a StackFrame whose offset goes into DX, so the frame must outlive
 * the call. Restoring a listing instead redraws from the positions the panel kept.
 */
#include "viewrun/program_launch.hpp"

#include "core/panel.hpp"
#include "panels/selection.hpp"
#include "platform/gateway.hpp"
#include "platform/stack_frame.hpp"
#include "platform/strings.hpp"

namespace viewrun {

using namespace platform;

namespace {

constexpr char TERMINAL_START[] = "\x1B&k1\\\x1B*dK\x1B[11m\x1B[2h$";
constexpr char TERMINAL_END[] = "\x1B&k0\\\x1B*dL\x1B[10m\x1B[2l$";

void print_dollar_string(const char* text) {
    StackFrame frame(static_cast<uint16_t>(string_length(text) + 1));
    string_copy_range(frame.text(), text);
    // Function 09h stops at the first $ without printing it, so the text must end in one.
    dos_regs().ax = 0x0900;
    dos_regs().dx = frame.offset;
    call_interrupt(0x21);
}

}  // namespace

// Child programs come later; until then these do nothing.
void execute_entry() {}
void run_shell() {}
void edit_entry() {}

void restore_listing(int w) {
    core::Panel& p = core::panel(w);
    if (p.content != core::CONTENT_HELP || p.entries == 0) return;
    int remembered = core::current_panel();
    // draw_page is given no panel number, so w is made current just for the call.
    core::set_current_panel(w);
    p.content = core::CONTENT_LIST;
    panels::draw_page(p.entries, p.current.as_signed(), p.pointer_row.as_signed());
    core::set_current_panel(remembered);
}

void select_panel_directory(int w, const char* path) {
    const char* source = path ? path : core::panel_path(core::panel(w));
    StackFrame frame(160);
    char* text = frame.text();
    string_copy_range(text, source, 0, string_length(source) - 2);
    // C: alone would mean that drive's current directory, so this makes it the root, C:\.
    if (text[2] != '\\') {
        text[2] = '\\';
        text[3] = 0;
    }
    // Function 3Bh leaves the default drive alone, so 0Eh selects it; C gives 0x43 - 0x41 = 2.
    dos_regs().ax = 0x0E00;
    dos_regs().dx = static_cast<uint16_t>(static_cast<unsigned char>(text[0]) - 0x41);
    call_interrupt(0x21);
    dos_regs().ax = 0x3B00;
    dos_regs().dx = frame.offset;
    call_interrupt(0x21);
}

void send_terminal_start() { print_dollar_string(TERMINAL_START); }
void send_terminal_end() { print_dollar_string(TERMINAL_END); }

}  // namespace viewrun
