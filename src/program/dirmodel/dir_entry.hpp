// Directory entries, entry lists and the reading of a directory through find first/next.
#pragma once
#include <cstdint>

#include "program/platform/data_segment.hpp"

namespace dirmodel {

using platform::Near;
using platform::Word;

constexpr uint8_t ATTR_READ_ONLY = 0x01;
constexpr uint8_t ATTR_HIDDEN = 0x02;
constexpr uint8_t ATTR_SYSTEM = 0x04;
constexpr uint8_t ATTR_VOLUME = 0x08;
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_ARCHIVE = 0x20;

constexpr uint16_t PLAIN_COLOUR = 0x07;
constexpr uint16_t MARK_COLOUR = 0x70;

constexpr int MAX_ENTRIES = 800;
constexpr uint16_t ENTRY_LIST_BYTES = MAX_ENTRIES * 2 + 6;  // 803 slots
constexpr uint16_t DIR_ENTRY_BYTES = 24;
constexpr const char* SEARCH_PATTERN = "????????.???";

struct DirEntry {
    uint8_t attributes;
    Word time;
    Word date;
    Word size_low, size_high;
    char name[9];
    char extension[4];
    Word colour;
};
static_assert(sizeof(DirEntry) == 24);

inline bool is_directory(const DirEntry& e) { return (e.attributes & ATTR_DIRECTORY) != 0; }
inline uint32_t entry_size(const DirEntry& e) {
    return static_cast<uint32_t>(e.size_low) | (static_cast<uint32_t>(e.size_high) << 16);
}

// Slot i of an entry list (slot 0 unused; a 0 slot ends the list).
Word& slot(Near list, int i);
DirEntry& entry_at(Near list, int i);

void read_directory(const char* path, Near list);
void split_entry_name(DirEntry& entry);
bool get_current_directory(char* buffer, int drive_letter = 0);
void set_transfer_area();
void reload_directory(const char* path, Near list);

}  // namespace dirmodel
