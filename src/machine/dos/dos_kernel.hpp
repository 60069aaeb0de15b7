// The DOS kernel's INT 21h dispatcher: one handler per function number. A handler returns 0
// or a DOS error code; only the dispatcher turns a code into carry and AX.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "machine/dosdefs/dos_errors.hpp"
#include "machine/registers.hpp"

namespace machine {

struct Machine;

using DosFunction = uint16_t (*)(Machine& m, Regs& regs);
using DosTable = std::array<DosFunction, 256>;

// A NUL-terminated path at DS:offset in the program's data segment; nothing when its NUL is
// not within the 128 bytes DOS takes (a longer path is refused, never cut short).
std::optional<std::string> read_ds_path(Machine& m, uint16_t offset);

// Sets up the kernel's state for a fresh machine (drives from the configuration).
void dos_init(Machine& m);
// INT 21h: dispatch on AH.
void dos_call(Machine& m, Regs& regs);
// The program has ended: every file handle it left open is closed, as DOS does.
void close_program_handles(Machine& m);
// The program waits for a key or runs a child: what image files' handles hold is written, and
// what the drives keep open between calls (their roots, the searches'
// directories, image files no handle uses) is let go, so that a disk can be unmounted or an
// image taken away meanwhile; the next call looks at each drive's root again from its path,
// opens again what it needs, and finds what changed.
void release_idle_drives(Machine& m);

// Each group of functions adds its handlers to the table.
void add_console_functions(DosTable& table);
void add_process_functions(DosTable& table);
void add_exec_functions(DosTable& table);     // 4Bh
void add_drive_functions(DosTable& table);    // 0Eh, 19h, 1Ah, 3Bh, 47h
void add_find_functions(DosTable& table);     // 11h, 4Eh, 4Fh
void add_handle_functions(DosTable& table);   // 3Ch-40h, 42h, 57h
void add_disk_functions(DosTable& table);     // 36h
void add_entry_functions(DosTable& table);    // 39h, 3Ah, 41h, 43h, 56h

}  // namespace machine
