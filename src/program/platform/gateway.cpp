#include "program/platform/gateway.hpp"

#include "machine/machine.hpp"
#include "program/platform/static_data.hpp"

namespace platform {

DosRegs& dos_regs() { return statics().dos_regs; }

void call_interrupt(int n) {
    // All inputs are read before the service and all outputs written after it, so a nested
    // call inside the service (the critical-error prompt) cannot spoil the outer result.
    const DosRegs& in = dos_regs();
    machine::Regs regs{in.ax, in.bx, in.cx, in.dx, in.si, in.di, 0};
    machine::interrupt(current_machine(), static_cast<uint8_t>(n), regs);
    DosRegs& out = dos_regs();
    out.ax = regs.ax;
    out.bx = regs.bx;
    out.cx = regs.cx;
    out.dx = regs.dx;
    out.si = regs.si;
    out.di = regs.di;
    out.flags = regs.flags;
}

bool call_with(int n, uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    DosRegs& r = dos_regs();
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    call_interrupt(n);
    return !carry_set();
}

void put_char(int c) { call_with(0x21, 0x0200, 0, 0, static_cast<uint16_t>(c & 0xFF)); }

void put_string(const char* text, int newline) {
    for (const char* p = text; *p; ++p) put_char(static_cast<unsigned char>(*p));
    if (newline) {
        put_char(13);
        put_char(10);
    }
}

}  // namespace platform
