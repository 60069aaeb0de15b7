// The copy engine: the space check before each file, the copy of one file through a pool
// buffer, and the two list operations every file command uses.
#pragma once
#include <cstdint>

#include "program/dirmodel/dir_entry.hpp"

namespace fileops {

constexpr uint16_t COPY_BLOCK = 512;
constexpr uint16_t TEXT_BUFFER_SIZE = 160;  // paths and messages
constexpr uint16_t FILE_NAME_SIZE = 14;     // NAME.EXT and its NUL

// true: go ahead with this file; false: stop the whole command (the user has been told why).
bool check_destination_space(const char* destination, const dirmodel::DirEntry& entry);
// Copies source_dir + name to destination_dir + name with the given DOS date and time; true
// when the copy is complete, false after a failure already reported.
bool copy_file(const char* source_dir, const char* name, uint16_t date, uint16_t time,
               const char* destination_dir);
int count_marked(dirmodel::Near list);
// Slots after index move down by one; the removed record is not touched.
void remove_entry_slot(dirmodel::Near list, int index);

// Appends name, "." and extension (the dot even for an empty extension).
char* append_file_name(char* dest, const dirmodel::DirEntry& entry);

// The clusters a file of size bytes takes, without wrapping; a 0-byte file takes none.
uint32_t clusters_needed(uint32_t size, uint32_t cluster_bytes);
// A free count the host saturated cannot show a file too big.
constexpr uint16_t SATURATED_CLUSTERS = 0xFFFF;

}  // namespace fileops
