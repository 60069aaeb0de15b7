// The one gateway to DOS and BIOS services: the shared register record, call_interrupt, and
// the two console output routines built on it.
#pragma once
#include <cstdint>

#include "program/platform/data_segment.hpp"

namespace platform {

struct DosRegs {
    Word ax, bx, cx, dx, si, di, flags;
};
static_assert(sizeof(DosRegs) == 14);

constexpr uint16_t CARRY = 0x0001;

// The record, in the program's static data.
DosRegs& dos_regs();
inline bool carry_set() { return (dos_regs().flags & CARRY) != 0; }

// Loads the registers from DosRegs, issues interrupt n (low byte), stores them all back and
// the flags as the service left them.
void call_interrupt(int n);

// Loads AX, BX, CX and DX (the other words as they are), issues interrupt n; true when the
// carry flag comes back clear.
bool call_with(int n, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0);

// INT 21h function 02h with DL = c.
void put_char(int c);
// Every byte of text with put_char, then CR LF unless newline is 0.
void put_string(const char* text, int newline = 1);

}  // namespace platform
