// Host directories as the file system under a drive: the host side of the kernel's drive
// interface (drivefs/drive_fs.hpp), by group.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "machine/drivefs/drive_fs.hpp"

namespace machine {

// Readiness, directories and entries, disk figures and the label (host_drive_entries).
uint16_t host_ready(Machine& m, int drive, bool write);
uint16_t host_check_directory(Machine& m, int drive, const std::vector<DosKey>& names);
uint16_t host_make_directory(Machine& m, const DosPath& path);
uint16_t host_remove_directory(Machine& m, const DosPath& path);
uint16_t host_delete_file(Machine& m, const DosPath& path);
uint16_t host_get_attributes(Machine& m, const DosPath& path, uint8_t& out);
uint16_t host_set_attributes(Machine& m, const DosPath& path, uint16_t attributes);
uint16_t host_rename(Machine& m, const DosPath& from, const DosPath& to);
uint16_t host_free_space(Machine& m, int drive, DiskSpace& out);
uint16_t host_label(Machine& m, int drive, std::optional<VolumeLabel>& out);
void host_release(Machine& m, int drive);

// Files under handles (host_drive_handles).
// Whether the host file st describes is open under one of the program's handles.
bool open_under_handle(const OpenFiles& files, const struct stat& st);
uint16_t host_create(Machine& m, const DosPath& path, uint8_t attributes, OpenFile& out);
uint16_t host_open(Machine& m, const DosPath& path, bool read, bool write, OpenFile& out);
uint16_t host_close(Machine& m, OpenFile& f);
uint16_t host_read(Machine& m, OpenFile& f, uint8_t* buffer, uint32_t count, uint32_t& done);
uint16_t host_write(Machine& m, OpenFile& f, const uint8_t* buffer, uint32_t count, uint32_t& done);
uint16_t host_seek(Machine& m, OpenFile& f, uint8_t origin, int32_t offset, uint32_t& position);
uint16_t host_progress(Machine& m, OpenFile& f, FileProgress& out);
uint16_t host_get_time(Machine& m, OpenFile& f, uint16_t& date, uint16_t& time);
uint16_t host_set_time(Machine& m, OpenFile& f, uint16_t date, uint16_t time);

// Find in the kernel's stable order of a host directory (host_drive_find).
uint16_t host_find_first(Machine& m, const DosPath& path, SearchState& s, FoundEntry& out);
uint16_t host_find_next(Machine& m, SearchState& s, FoundEntry& out);

}  // namespace machine
