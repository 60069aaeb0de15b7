/*
 * Changes, deletes and queries files through DOS: dos_call loads the registers, raises INT 21h and
 * turns the carry flag into success or failure.
 */
#include "dirmodel/fs_primitives.hpp"

#include "platform/gateway.hpp"
#include "platform/static_data.hpp"

namespace dirmodel {

using namespace platform;

namespace {

constexpr uint16_t SETTABLE_ATTRIBUTES = 0x27;  // archive, system, hidden, read-only
constexpr uint16_t FILES_HIDDEN_AND_SYSTEM = 0x06;
constexpr int FIND_ATTRIBUTE = 0x15;
constexpr uint8_t READ_ONLY = 0x01;

// INT 21h with the registers set; true when the carry flag comes back clear.
bool dos_call(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    DosRegs& r = dos_regs();
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    call_interrupt(0x21);
    return !carry_set();
}

}  // namespace

// The mask drops the volume label and directory bits: 0x31 goes in as 0x21.
bool set_file_attributes(const char* path, uint16_t attributes) {
    return dos_call(0x4301, 0, attributes & SETTABLE_ATTRIBUTES, near_of(path));
}

bool set_file_time(int handle, uint16_t date, uint16_t time) {
    return dos_call(0x5701, static_cast<uint16_t>(handle), time, date);
}

bool delete_file(const char* path) {
    // DOS refuses to delete a read-only file, so the attributes are cleared first.
    set_file_attributes(path, 0);
    return dos_call(0x4100, 0, 0, near_of(path));
}

bool remove_directory(const char* path) { return dos_call(0x3A00, 0, 0, near_of(path)); }

bool is_read_only(const char* path) {
    // Find First fills the transfer area, overwriting an earlier search's result; a path it cannot
    // find counts as not read-only.
    if (!dos_call(0x4E00, 0, FILES_HIDDEN_AND_SYSTEM, near_of(path))) return false;
    return (statics().transfer_area[FIND_ATTRIBUTE] & READ_ONLY) != 0;
}

}  // namespace dirmodel
