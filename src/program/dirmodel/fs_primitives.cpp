/*
 * Wraps DOS calls on one path or open handle; paths travel as near addresses, and DOS's refusal
 * comes back as false or a fallback value.
 */
#include "program/dirmodel/fs_primitives.hpp"

#include "program/platform/gateway.hpp"
#include "program/platform/static_data.hpp"

namespace dirmodel {

using namespace platform;

namespace {

constexpr uint16_t SETTABLE_ATTRIBUTES = 0x27;  // archive, system, hidden, read-only
constexpr uint16_t FILES_HIDDEN_AND_SYSTEM = 0x06;
constexpr int FIND_ATTRIBUTE = 0x15;
constexpr uint8_t READ_ONLY = 0x01;

}  // namespace

bool set_file_attributes(const char* path, uint16_t attributes) {
    // The mask lets a caller pass an entry's whole attribute byte: a directory's 0x30 goes to DOS
    // as 0x20.
    return call_with(0x21, 0x4301, 0, attributes & SETTABLE_ATTRIBUTES, near_of(path));
}

uint8_t file_attributes_now(const char* path, uint8_t listed) {
    if (!call_with(0x21, 0x4300, 0, 0, near_of(path))) return listed;
    return static_cast<uint8_t>(dos_regs().cx);
}

bool set_file_time(int handle, uint16_t date, uint16_t time) {
    return call_with(0x21, 0x5701, static_cast<uint16_t>(handle), time, date);
}

bool delete_file(const char* path) {
    // DOS refuses to delete a read-only file, so its attributes are cleared first.
    set_file_attributes(path, 0);
    return call_with(0x21, 0x4100, 0, 0, near_of(path));
}

bool remove_directory(const char* path) { return call_with(0x21, 0x3A00, 0, 0, near_of(path)); }

// The search overwrites the transfer area, so this must not run in the middle of a directory read.
bool is_read_only(const char* path) {
    if (!call_with(0x21, 0x4E00, 0, FILES_HIDDEN_AND_SYSTEM, near_of(path))) return false;
    return (statics().transfer_area[FIND_ATTRIBUTE] & READ_ONLY) != 0;
}

}  // namespace dirmodel
