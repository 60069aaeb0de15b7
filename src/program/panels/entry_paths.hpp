// Paths built from a panel path and a name, always within the buffer they are built in.
#pragma once
#include <initializer_list>

#include "program/dirmodel/dir_entry.hpp"

namespace panels {

// out := the parts one after the other, when they fit in size bytes with the NUL; false, and
// out untouched, when they would not. out is none of the parts.
bool join_within(char* out, int size, std::initializer_list<const char*> parts);

// out := path + the entry's name, then "." and its extension: always when dot_always (a full
// file name), else only when the extension is not empty (a directory to open). False, and out
// untouched, when that would not fit in size bytes.
bool entry_path(char* out, int size, const char* path, const dirmodel::DirEntry& entry, bool dot_always);

}  // namespace panels
