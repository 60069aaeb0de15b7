/*
 * Reads a directory through DOS find first/next into pool records, which callers reach through a
 * list of near pointers running from slot 1 to a 0 slot. DOS delivers each match in the transfer
 * area in static data, so set_transfer_area has to run before read_directory. A reload frees the
 * old records, reads the directory again and brings its directories to the front.
 */
#include "program/dirmodel/dir_entry.hpp"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "program/dirmodel/sorting.hpp"
#include "program/platform/gateway.hpp"
#include "program/platform/memory_pool.hpp"
#include "program/platform/stack_frame.hpp"
#include "program/platform/static_data.hpp"
#include "program/platform/strings.hpp"
#include "program/prompts/messages.hpp"

namespace dirmodel {

using namespace platform;

namespace {

constexpr uint16_t SEARCH_BYTES = 85;
// DOS returns ordinary files in any case; these bits add hidden files, system files and
// directories to them.
constexpr uint16_t SEARCH_ATTRIBUTES = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;
constexpr int FIND_DATA_OFFSET = 0x15;  // attribute, time, date, size, NAME.EXT
constexpr int FIND_DATA_BYTES = 22;

void find(uint16_t function) {
    dos_regs().ax = static_cast<uint16_t>(function << 8);
    call_interrupt(0x21);
}

}  // namespace

// Slots are two bytes wide, so slot 3 lies at list + 6.
Word& slot(Near list, int i) { return at<Word>(static_cast<Near>(list + 2 * i)); }
DirEntry& entry_at(Near list, int i) { return at<DirEntry>(slot(list, i)); }

void read_directory(const char* path, Near list) {
    StackFrame search(SEARCH_BYTES);
    string_append(search.text(), path, SEARCH_PATTERN);
    dos_regs().cx = SEARCH_ATTRIBUTES;
    dos_regs().dx = search.offset;
    find(0x4E);
    int count = 0;
    while (!carry_set()) {
        Near record = pool_alloc(DIR_ENTRY_BYTES);
        if (!record) {
            prompts::message_and_wait("Out of memory, remaining entries not read. ");
            break;
        }
        DirEntry& e = at<DirEntry>(record);
        // The 22 bytes fill the record from attributes through extension (1 + 2 + 2 + 4 + 13);
        // colour follows them and has to be set separately.
        std::memcpy(bytes_at(record, FIND_DATA_BYTES), statics().transfer_area + FIND_DATA_OFFSET, FIND_DATA_BYTES);
        e.colour = PLAIN_COLOUR;
        split_entry_name(e);
        // The 801st record is already allocated when the limit shows, so it is freed here, and
        // count goes back to 800 to put the end mark in slot 801.
        if (++count > MAX_ENTRIES) {
            prompts::message_and_wait("Over 800 entries in this Directory. ");
            prompts::message_and_wait("Remaining entries not read. ");
            pool_free(record);
            count = MAX_ENTRIES;
            break;
        }
        slot(list, count) = record;
        // DOS resumes from the search state it keeps in the transfer area, so another find first
        // inside this loop would derail the listing.
        find(0x4F);
    }
    slot(list, count + 1) = 0;
    // An empty list ends in slot 2 as well, so a step past the missing first entry stops too.
    if (count == 0) slot(list, 2) = 0;
}

// Splits at the first dot: README.TXT becomes README and TXT. The copy is needed because the
// result overwrites the very bytes being parsed.
void split_entry_name(DirEntry& entry) {
    // name and extension are one 13-byte field holding BASE.EXT as DOS wrote it. It is read
    // through one bounded copy, whatever DOS left in it (no NUL, a long base or extension).
    constexpr size_t FIELD_BYTES = sizeof entry.name + sizeof entry.extension;
    constexpr size_t BASE_CHARS = sizeof entry.name - 1, EXTENSION_CHARS = sizeof entry.extension - 1;
    static_assert(offsetof(DirEntry, extension) == offsetof(DirEntry, name) + sizeof entry.name);
    char field[FIELD_BYTES + 1];
    std::memcpy(field, reinterpret_cast<const char*>(&entry) + offsetof(DirEntry, name), FIELD_BYTES);
    field[FIELD_BYTES] = 0;
    std::string_view text(field);
    size_t dot = text.find('.');
    // The directories . and .. keep their dots in name and get an empty extension; tests for a dot
    // entry rely on this.
    bool dot_name = is_directory(entry) && text.rfind('.', 0) == 0;
    std::string_view base = text, extension;
    if (!dot_name && dot != std::string_view::npos && dot > 0) {
        base = text.substr(0, dot);
        extension = text.substr(dot + 1, EXTENSION_CHARS);
    }
    base = base.substr(0, BASE_CHARS);
    // string_view::copy writes no terminator, so the cleared bytes supply the NULs.
    std::memset(entry.name, 0, sizeof entry.name);
    std::memset(entry.extension, 0, sizeof entry.extension);
    base.copy(entry.name, base.size());
    extension.copy(entry.extension, extension.size());
}

bool get_current_directory(char* buffer, int drive_letter) {
    if (drive_letter != 0) {
        // Clearing bit 0x20 upper-cases a letter: c (0x63) becomes C (0x43).
        buffer[0] = static_cast<char>(drive_letter & ~0x20);
        // Only A to Z name drives: "@" would reach DOS as drive 0, the current one.
        if (buffer[0] < 'A' || buffer[0] > 'Z') return false;
    } else {
        dos_regs().ax = 0x1900;
        call_interrupt(0x21);
        buffer[0] = static_cast<char>('A' + (dos_regs().ax & 0xFF));
    }
    buffer[1] = ':';
    buffer[2] = '\\';
    dos_regs().ax = 0x4700;
    // This call numbers drives from 1 (C is 3), whereas function 19h above numbers them from 0.
    dos_regs().dx = static_cast<uint16_t>(buffer[0] - 0x40);
    dos_regs().si = near_of(buffer + 3);
    call_interrupt(0x21);
    if (carry_set()) return false;
    // DOS gives the path without leading or trailing backslash, and an empty one for the root. The
    // result thus ends in exactly one backslash, ready for a file name.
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

void reload_directory(const char* path, Near list) {
    // The old records must go before the read, which overwrites the slots that point to them.
    for (int i = 1; slot(list, i) != 0; ++i) pool_free(slot(list, i));
    read_directory(path, list);
    move_directories_first(list);
    for (int i = 1; slot(list, i) != 0; ++i) entry_at(list, i).colour = PLAIN_COLOUR;
}

}  // namespace dirmodel
