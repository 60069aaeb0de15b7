// DOS paths as a program gives them, parsed against the drive map: an optional drive, then
// names from the root or from that drive's current directory, "." and ".." taken as DOS takes
// them, no name above the root.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "machine/dosdefs/dos_names.hpp"

namespace machine {

struct Machine;

struct DosPath {
    int drive = 0;              // 0 = A
    std::vector<DosKey> names;  // from the root; the last may hold wildcards when allowed
};

// Parses a path from the program (CP437): an optional drive, then names relative to that
// drive's current directory unless the path starts with a backslash. Errors: 0Fh for a drive
// that is not mapped, 03h for a malformed name, ".." above the root or a directory part longer
// than DOS allows.
uint16_t parse_dos_path(Machine& m, std::string_view text, bool wildcards, DosPath& out);
// Parses the path of a call that names an entry: a last name (possibly a template) below
// directories without wildcards. A path without a last name is 03h once the drive is ready.
uint16_t parse_call_path(Machine& m, std::string_view text, bool write, DosPath& out);

}  // namespace machine
