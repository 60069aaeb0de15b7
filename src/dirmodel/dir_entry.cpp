/*
 * Reaches directory entries through lists of two-byte slots and asks DOS for the current directory
 * through the shared register block, which carries a call's arguments in and its results out.
 */
#include "dirmodel/dir_entry.hpp"

#include "platform/gateway.hpp"
#include "platform/static_data.hpp"
#include "platform/strings.hpp"

namespace dirmodel {

using namespace platform;

// Slot i lies 2 * i bytes into the list, so slot 3 starts at byte 6.
Word& slot(Near list, int i) { return at<Word>(static_cast<Near>(list + 2 * i)); }
DirEntry& entry_at(Near list, int i) { return at<DirEntry>(slot(list, i)); }

// Stand-in until directory reading is built: an empty list.
void read_directory(const char*, Near list) { slot(list, 1) = 0; }
void split_entry_name(DirEntry&) {}

bool get_current_directory(char* buffer, int drive_letter) {
    if (drive_letter != 0) {
        buffer[0] = static_cast<char>(drive_letter & ~0x20);
    } else {
        dos_regs().ax = 0x1900;
        call_interrupt(0x21);
        buffer[0] = static_cast<char>('A' + (dos_regs().ax & 0xFF));
    }
    buffer[1] = ':';
    buffer[2] = '\\';
    dos_regs().ax = 0x4700;
    // Function 47h counts drives from 1, so 'C' (0x43) gives 3.
    dos_regs().dx = static_cast<uint16_t>(buffer[0] - 0x40);
    dos_regs().si = near_of(buffer + 3);
    call_interrupt(0x21);
    if (carry_set()) return false;
    // DOS returns the root as an empty path, which stays "C:\", so both cases end in a backslash.
    if (buffer[3] != 0) string_append(buffer, "\\");
    for (char* p = buffer + 3; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
    return true;
}

void set_transfer_area() {
    dos_regs().ax = 0x1A00;
    dos_regs().dx = static_near(statics().transfer_area[0]);
    call_interrupt(0x21);
}

void reload_directory(const char*, Near) {}

}  // namespace dirmodel
