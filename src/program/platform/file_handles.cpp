/*
 * Turns each file operation into one INT 21h call through the shared register record. Paths and
 * buffers must lie in DS, since near_of ends the run on a pointer outside it.
 */
#include "program/platform/file_handles.hpp"

#include "program/platform/gateway.hpp"

namespace platform {

namespace {

// Issues INT 21h with the registers set; the resulting AX, or FILE_ERROR on carry.
int file_call(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    if (!call_with(0x21, ax, bx, cx, dx)) return FILE_ERROR;
    // AX comes back as 0 to 65535, so no handle or byte count can equal the negative FILE_ERROR. A
    // read or write may return less than count.
    return static_cast<uint16_t>(dos_regs().ax);
}

uint16_t word_of(int value) { return static_cast<uint16_t>(value); }

}  // namespace

int file_open(const char* path, int mode) {
    return file_call(static_cast<uint16_t>(0x3D00 | (mode & 0xFF)), 0, 0, near_of(path));
}

int file_create(const char* path, int attributes) {
    return file_call(0x3C00, 0, word_of(attributes), near_of(path));
}

int file_read(int handle, char* buffer, int count) {
    return file_call(0x3F00, word_of(handle), word_of(count), near_of(buffer));
}

int file_write(int handle, const char* buffer, int count) {
    return file_call(0x4000, word_of(handle), word_of(count), near_of(buffer));
}

int file_close(int handle) { return file_call(0x3E00, word_of(handle), 0, 0) == FILE_ERROR ? FILE_ERROR : 0; }

}  // namespace platform
