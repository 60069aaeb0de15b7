// The drive table: letters mapped to host directories or FAT images, a current directory per
// drive and one current drive.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/dosdefs/dos_names.hpp"
#include "machine/machine_config.hpp"

namespace machine {

struct Machine;
struct Place;
struct FatVolume;

// Drive letters A to Z, as LASTDRIVE=Z gives them.
constexpr uint8_t LAST_DRIVE = 26;

struct Drive {
    char letter = 'C';
    std::string host_root;        // absolute host directory (or image file) the drive stands for
    std::vector<DosKey> current;  // DOS current directory below the root, one name a level
    std::string label;            // volume label (CP437), empty for none
    std::optional<DriveGeometry> geometry;  // fixed figures for function 36h
    bool attributes_in_memory = false;      // an attribute change was kept in memory only
    std::shared_ptr<FatVolume> image;       // a FAT image served in place of a host directory
};

struct DriveTable {
    std::array<std::optional<Drive>, LAST_DRIVE> drives{};
    uint8_t current = 2;  // 0 = A
};

// Sets up the drives afresh: the drive table from the configuration, the start drive and
// directory; no file open, nothing kept.
void drives_init(Machine& m);

// The drive a DOS drive number names (0 = A), or null when the letter is not mapped.
Drive* drive_at(Machine& m, int number);

// Host path of the current drive's current directory (for --cwd-file), in real host names.
std::string current_host_directory(Machine& m);
// Where the program is, for the console: the current directory's host path, or on an image
// drive its DOS path and the image.
Place current_place(Machine& m);
// Whether a DOS path lies on a drive served by host directories (not an image): the paths
// that can be handed to host programs.
bool on_host_drive(Machine& m, std::string_view dos_path);
// What the machine says on standard error at exit (drives whose attributes lived in memory,
// damaged images), one line each, the names in them escaped (escaped_text).
std::string exit_notes(Machine& m);

}  // namespace machine
