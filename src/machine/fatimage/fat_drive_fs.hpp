// FAT images as the file system under a drive: the image side of the kernel's drive interface
// (drivefs/drive_fs.hpp). Between calls the volume keeps what it knows of the image (the boot
// sector's figures, the FAT and the directories read or written, while the image file stays as
// the run left it), and the handles' records hold what their files' writes left unwritten
// (until close or a release).
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "machine/drivefs/drive_fs.hpp"

namespace machine {

uint16_t fat_drive_ready(Machine& m, int drive, bool write);
uint16_t fat_drive_check_directory(Machine& m, int drive, const std::vector<DosKey>& names);
uint16_t fat_drive_make_directory(Machine& m, const DosPath& path);
uint16_t fat_drive_remove_directory(Machine& m, const DosPath& path);
uint16_t fat_drive_delete_file(Machine& m, const DosPath& path);
uint16_t fat_drive_get_attributes(Machine& m, const DosPath& path, uint8_t& out);
uint16_t fat_drive_set_attributes(Machine& m, const DosPath& path, uint16_t attributes);
uint16_t fat_drive_rename(Machine& m, const DosPath& from, const DosPath& to);
uint16_t fat_drive_create(Machine& m, const DosPath& path, uint8_t attributes, OpenFile& out);
uint16_t fat_drive_open(Machine& m, const DosPath& path, bool read, bool write, OpenFile& out);
uint16_t fat_drive_close(Machine& m, OpenFile& f);
uint16_t fat_drive_read(Machine& m, OpenFile& f, uint8_t* buffer, uint32_t count, uint32_t& done);
uint16_t fat_drive_write(Machine& m, OpenFile& f, const uint8_t* buffer, uint32_t count, uint32_t& done);
uint16_t fat_drive_seek(Machine& m, OpenFile& f, uint8_t origin, int32_t offset, uint32_t& position);
uint16_t fat_drive_progress(Machine& m, OpenFile& f, FileProgress& out);
uint16_t fat_drive_get_time(Machine& m, OpenFile& f, uint16_t& date, uint16_t& time);
uint16_t fat_drive_set_time(Machine& m, OpenFile& f, uint16_t date, uint16_t time);
uint16_t fat_drive_find_first(Machine& m, const DosPath& path, SearchState& s, FoundEntry& out);
uint16_t fat_drive_find_next(Machine& m, SearchState& s, FoundEntry& out);
uint16_t fat_drive_free_space(Machine& m, int drive, DiskSpace& out);
uint16_t fat_drive_label(Machine& m, int drive, std::optional<VolumeLabel>& out);
void fat_drive_release(Machine& m, int drive);

}  // namespace machine
