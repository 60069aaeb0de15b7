#include "machine/drivefs/drive_fs.hpp"

#include "machine/fatimage/fat_drive_fs.hpp"
#include "machine/hostfs/drives.hpp"
#include "machine/hostfs/host_drive_fs.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

constexpr uint8_t SELECTING = attr::HIDDEN | attr::SYSTEM | attr::DIRECTORY;

}  // namespace

bool find_selects(uint8_t attributes, uint8_t mask) { return (attributes & SELECTING & ~mask) == 0; }

const DriveFs& host_drive_fs() {
    static constexpr DriveFs fs{
        .ready = host_ready,
        .check_directory = host_check_directory,
        .make_directory = host_make_directory,
        .remove_directory = host_remove_directory,
        .delete_file = host_delete_file,
        .get_attributes = host_get_attributes,
        .set_attributes = host_set_attributes,
        .rename = host_rename,
        .create = host_create,
        .open = host_open,
        .close = host_close,
        .read = host_read,
        .write = host_write,
        .seek = host_seek,
        .progress = host_progress,
        .get_time = host_get_time,
        .set_time = host_set_time,
        .find_first = host_find_first,
        .find_next = host_find_next,
        .free_space = host_free_space,
        .label = host_label,
        .release = host_release,
    };
    return fs;
}

const DriveFs& fat_drive_fs() {
    static constexpr DriveFs fs{
        .ready = fat_drive_ready,
        .check_directory = fat_drive_check_directory,
        .make_directory = fat_drive_make_directory,
        .remove_directory = fat_drive_remove_directory,
        .delete_file = fat_drive_delete_file,
        .get_attributes = fat_drive_get_attributes,
        .set_attributes = fat_drive_set_attributes,
        .rename = fat_drive_rename,
        .create = fat_drive_create,
        .open = fat_drive_open,
        .close = fat_drive_close,
        .read = fat_drive_read,
        .write = fat_drive_write,
        .seek = fat_drive_seek,
        .progress = fat_drive_progress,
        .get_time = fat_drive_get_time,
        .set_time = fat_drive_set_time,
        .find_first = fat_drive_find_first,
        .find_next = fat_drive_find_next,
        .free_space = fat_drive_free_space,
        .label = fat_drive_label,
        .release = fat_drive_release,
    };
    return fs;
}

const DriveFs& drive_fs(const Drive& d) { return d.image ? fat_drive_fs() : host_drive_fs(); }

bool holds_current(Machine& m, int drive, const std::vector<DosKey>& names) {
    const std::vector<DosKey>& current = drive_at(m, drive)->current;
    if (names.size() > current.size()) return false;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] != current[i]) return false;
    return true;
}

}  // namespace machine
