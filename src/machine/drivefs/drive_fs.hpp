// The file system under a drive, as the DOS kernel's functions reach it: one table of
// operations per kind of drive (host directories, FAT images), chosen by the drive, so that no
// DOS function knows which it serves. Paths come parsed (DOS names below the root, the last one
// named); each operation returns 0 or a DOS error code and asks INT 24h itself while its drive
// is not ready.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/console/console.hpp"
#include "machine/dosdefs/dos_names.hpp"
#include "machine/drivefs/drives.hpp"
#include "machine/drivefs/open_file.hpp"
#include "machine/drivefs/path_parse.hpp"

namespace machine {

struct Machine;

// What find-first and find-next give for one entry.
struct FoundEntry {
    uint8_t attributes = 0;
    uint16_t time = 0, date = 0;
    uint32_t size = 0;
    std::string name;  // NAME.EXT
};

// Where a search stands, as the DTA's reserved bytes hold it. What position and number mean
// belongs to the drive's file system; number 0 is no directory.
struct SearchState {
    int drive = 0;
    DosKey pattern;
    uint8_t mask = 0;
    uint32_t position = 0;
    uint32_t number = 0;  // 24 bits
    uint8_t generation = 0;
};
constexpr uint32_t SEARCH_DONE = 0xFFFFFFFF;

// Whether an entry's attributes pass a find's mask: hidden, system and directories only when
// asked for.
bool find_selects(uint8_t attributes, uint8_t mask);

// Function 36h's figures.
struct DiskSpace {
    uint16_t sectors_per_cluster = 0;
    uint16_t bytes_per_sector = 0;
    uint16_t free_clusters = 0;
    uint16_t total_clusters = 0;
};

struct VolumeLabel {
    std::string text;  // CP437, at most 11 characters
    uint16_t date = 0, time = 0;
};

struct DriveFs {
    // The drive's medium is there (asked by calls that work on what is already open, and by
    // calls that fail without a path): 0, or the error INT 24h's answer gives.
    uint16_t (*ready)(Machine& m, int drive, bool write);
    // 3Bh: the directory names lead to exists.
    uint16_t (*check_directory)(Machine& m, int drive, const std::vector<DosKey>& names);
    uint16_t (*make_directory)(Machine& m, const DosPath& path);
    uint16_t (*remove_directory)(Machine& m, const DosPath& path);
    uint16_t (*delete_file)(Machine& m, const DosPath& path);
    uint16_t (*get_attributes)(Machine& m, const DosPath& path, uint8_t& out);
    // Read-only, hidden, system and archive; any other bit is refused (05h).
    uint16_t (*set_attributes)(Machine& m, const DosPath& path, uint16_t attributes);
    // Both paths on the drive; never replaces an entry.
    uint16_t (*rename)(Machine& m, const DosPath& from, const DosPath& to);
    // Handles: out is filled for the kernel to keep under a handle.
    uint16_t (*create)(Machine& m, const DosPath& path, uint8_t attributes, OpenFile& out);
    uint16_t (*open)(Machine& m, const DosPath& path, bool read, bool write, OpenFile& out);
    // The file leaves its handle: 0, or what the file system could not keep.
    uint16_t (*close)(Machine& m, OpenFile& f);
    uint16_t (*read)(Machine& m, OpenFile& f, uint8_t* buffer, uint32_t count, uint32_t& done);
    // A count of 0 cuts or extends the file to the position; done is short on a full disk.
    uint16_t (*write)(Machine& m, OpenFile& f, const uint8_t* buffer, uint32_t count, uint32_t& done);
    uint16_t (*seek)(Machine& m, OpenFile& f, uint8_t origin, int32_t offset, uint32_t& position);
    // How far the file has been read, for a console to show: its name as the drive lists it to
    // the user (the host name; on an image, the DOS name), its position and its size.
    uint16_t (*progress)(Machine& m, OpenFile& f, FileProgress& out);
    uint16_t (*get_time)(Machine& m, OpenFile& f, uint16_t& date, uint16_t& time);
    uint16_t (*set_time)(Machine& m, OpenFile& f, uint16_t date, uint16_t time);
    // Find: the first match of path's last name (a template) from the start of its directory,
    // then the next from where s stands; s is updated either way (SEARCH_DONE at the end).
    uint16_t (*find_first)(Machine& m, const DosPath& path, SearchState& s, FoundEntry& out);
    uint16_t (*find_next)(Machine& m, SearchState& s, FoundEntry& out);
    uint16_t (*free_space)(Machine& m, int drive, DiskSpace& out);
    uint16_t (*label)(Machine& m, int drive, std::optional<VolumeLabel>& out);
    // The program waits for a key, runs a child or ends: what is held for the drive is
    // written, and its root is looked at again from its path at the next call.
    void (*release)(Machine& m, int drive);
};

// The file system of a mapped drive.
const DriveFs& drive_fs(const Drive& d);
// The two kinds.
const DriveFs& host_drive_fs();
const DriveFs& fat_drive_fs();

// Asks the INT 24h handler about a drive that is not ready: 0 to retry, else the error the
// call fails with (abort ends the program).
uint16_t ask_not_ready(Machine& m, int drive, bool write);

// Whether names is a drive's current directory or lies above it (such a directory is neither
// removed nor renamed).
bool holds_current(Machine& m, int drive, const std::vector<DosKey>& names);

}  // namespace machine
