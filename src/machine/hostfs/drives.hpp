// The drive table: letters mapped to host directories, a current directory per drive and one
// current drive.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace machine {

struct Machine;
struct Drive;
struct Place;

// Drive letters A to Z, as LASTDRIVE=Z gives them.
constexpr uint8_t LAST_DRIVE = 26;

// Fills the drive table from the configuration and sets the start drive and directory.
void drives_init(Machine& m);

// The drive a DOS drive number names (0 = A), or null when the letter is not mapped.
Drive* drive_at(Machine& m, int number);

// Host path of the current drive's current directory (for --cwd-file), in real host names.
std::string current_host_directory(Machine& m);
// Where the program is, for the console: the current directory's host path, or on an image
// drive its DOS path and the image.
Place current_place(Machine& m);
// The host path of an existing entry a DOS path names, in its listed host names; nothing when
// the path names no entry. A drive that is not ready is asked about as for any DOS call.
std::optional<std::string> host_path_of(Machine& m, std::string_view dos_path);
// Whether a DOS path lies on a drive served by host directories (not an image): the paths
// that can be handed to host programs.
bool on_host_drive(Machine& m, std::string_view dos_path);
// What the machine says on standard error at exit (drives whose attributes lived in memory,
// damaged images), one line each, the names in them escaped (escaped_text).
std::string exit_notes(Machine& m);

}  // namespace machine
