// Files of a FAT image under handles: open and create give a handle record that the kernel
// keeps; read, write, seek and the file's date and time work through it. As DOS's buffers do,
// a record whose file was written holds its entry (size, first cluster, date and time) and its
// chain in memory, with the FAT's new links unwritten, until fat_flush writes them (the FAT
// copies first, then the entry): at its close, or when the program waits for a key, runs a
// child or ends. File data is written by each write call.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "machine/fatimage/fat_directory.hpp"
#include "machine/fatimage/fat_volume.hpp"

namespace machine {

struct FatFile {
    DevIno image;               // the image it was opened in
    uint64_t entry_offset = 0;  // where its directory entry lies in the image
    uint32_t dir_cluster = 0, slot = 0;  // and in which directory (0: the root) and slot
    std::array<uint8_t, 11> name{};  // the entry's name bytes, as found: a handle to an entry
                                      // since deleted or renamed is no longer valid (06h)
    uint32_t position = 0;
    bool readable = false, writable = false;
    bool date_set = false;  // its date and time were set: later writes keep them
    // Since its first change through this record and until it is flushed: the entry and chain
    // as they are to be, from the FAT read afresh as the volume's generation counts it.
    bool held = false;
    uint64_t generation = 0;
    std::array<uint8_t, DIR_ENTRY_BYTES> entry{};
    std::vector<uint32_t> chain;
    uint16_t failed = 0;  // why what it held could not be written, for its next call
};

// Opens an existing file; 02h when it is missing, 05h for a directory or for writing to a
// read-only file.
uint16_t fat_open(FatVolume& v, const std::vector<DosKey>& names, bool read, bool write, FatFile& out);
// Creates a file or empties an existing one (05h for a directory or a read-only file), with
// attributes (read-only, hidden, system, archive) and archive set, open for reading and writing.
uint16_t fat_create(FatVolume& v, const std::vector<DosKey>& names, uint8_t attributes, FatFile& out);
// Reads up to count bytes at the position; done may be short at the end of the file.
uint16_t fat_read(FatVolume& v, FatFile& f, uint8_t* buffer, uint32_t count, uint32_t& done);
// Writes count bytes at the position (a position past the end fills the gap with zeros);
// done is short on a full disk. A count of 0 cuts or extends the file to the position.
uint16_t fat_write(FatVolume& v, FatFile& f, const uint8_t* buffer, uint32_t count, uint32_t& done);
// Moves the position from the start (origin 0, offset unsigned), the position (1) or the end
// (2); a position before the start is refused.
uint16_t fat_seek(FatVolume& v, FatFile& f, uint8_t origin, int32_t offset, uint32_t& position);
// The file's entry as it is now (its size, attributes, date and time).
uint16_t fat_file_entry(FatVolume& v, FatFile& f, FatEntry& out);
uint16_t fat_set_file_time(FatVolume& v, FatFile& f, uint16_t date, uint16_t time);
// Writes what the record holds: the FAT's unwritten changes to every copy, then the entry. 0
// when nothing is held; an error when it could not be written, or was lost (the FAT was read
// afresh meanwhile, after a failed write or another program's change): the file then stays as
// the image last had it, and every later call through the record gives that error.
uint16_t fat_flush(FatVolume& v, FatFile& f);

}  // namespace machine
