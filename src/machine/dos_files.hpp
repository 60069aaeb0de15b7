// The groups of INT 21h file functions, each in its own source.
#pragma once
#include "machine/dos_kernel.hpp"

namespace machine {

void add_find_functions(DosTable& table);      // 11h, 4Eh, 4Fh
void add_handle_functions(DosTable& table);    // 3Ch-40h, 42h, 57h
void add_disk_functions(DosTable& table);      // 36h
void add_entry_functions(DosTable& table);     // 39h, 3Ah, 41h, 43h, 56h

}  // namespace machine
