// The drive table: letters mapped to host directories, a current directory per drive and one
// current drive.
#pragma once
#include <cstdint>
#include <string>

namespace machine {

struct Machine;
struct Drive;

// Fills the drive table from the configuration and sets the start drive and directory.
void drives_init(Machine& m);

// The drive a DOS drive number names (0 = A), or null when the letter is not mapped.
Drive* drive_at(Machine& m, int number);

// Host path of the current drive's current directory (for --cwd-file).
std::string current_host_directory(Machine& m);
// What the machine says on standard error at exit (drives whose attributes lived in memory).
std::string exit_notes(Machine& m);

}  // namespace machine
