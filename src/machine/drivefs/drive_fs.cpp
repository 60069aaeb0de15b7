/*
 * Routes a drive's operations to one of two constant tables of function pointers, host directories
 * or FAT images, depending on whether the drive holds an image. Callers fetch the table through
 * drive_fs and call its entries, so the choice is made in one place. The other helpers serve both
 * kinds alike: they filter directory entries, put a not-ready drive to the INT 24h handler and
 * compare a path with a drive's current directory. No state is kept here; the current directory is
 * read from the machine's drive table.
 */
#include "machine/drivefs/drive_fs.hpp"

#include "machine/critical_error_codes.hpp"
#include "machine/dosdefs/attribute_bits.hpp"
#include "machine/dosdefs/dos_errors.hpp"
#include "machine/drivefs/drives.hpp"
#include "machine/fatimage/fat_drive_fs.hpp"
#include "machine/hostfs/host_drive_fs.hpp"
#include "machine/internal_error.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

// Only these bits can keep an entry out of a search; read-only and archive never do.
constexpr uint8_t SELECTING = attr::HIDDEN | attr::SYSTEM | attr::DIRECTORY;
// AH for INT 24h: a disk error (bit 7 clear) in the directory area, fail and retry allowed;
// bit 0 for a write.
constexpr uint8_t CRITICAL_DISK_READ = 0x1C;

}  // namespace

// What remains after masking is a selecting bit the caller did not ask for. A hidden file with the
// archive bit passes a HIDDEN mask, as nothing remains, but fails a mask of 0, where HIDDEN
// remains.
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

// Ignore is not allowed for the directory area, so DOS takes it as fail.
uint16_t ask_not_ready(Machine& m, int drive, bool write) {
    Regs regs{};
    // A read sends 1Ch in AH, a write 1Dh.
    regs.set_ah(static_cast<uint8_t>(CRITICAL_DISK_READ | (write ? 1 : 0)));
    regs.set_al(static_cast<uint8_t>(drive));
    regs.di = CRITICAL_DRIVE_NOT_READY;
    call_vector(m, CRITICAL_ERROR_VECTOR, regs);
    switch (regs.al()) {
        case CRITICAL_RETRY: return 0;
        // Abort does not return to the caller: the exception unwinds through the file system
        // operation that asked.
        case CRITICAL_ABORT: throw ProgramEnd{0, ""};
        case CRITICAL_IGNORE:
        case CRITICAL_FAIL:
        // An answer outside the four known ones also fails the call, so a stray AL cannot make the
        // caller retry.
        default: return dos_error::FAIL_ON_INT24;
    }
}

// Compares names as a leading part of the current directory. With A\B\C current, A\B and the root
// (no names) give true, A\X gives false. The drive must be mapped.
bool holds_current(Machine& m, int drive, const std::vector<DosKey>& names) {
    const std::vector<DosKey>& current = drive_at(m, drive)->current;
    // A longer path cannot lie above the current directory; leaving here also keeps the index
    // below within current.
    if (names.size() > current.size()) return false;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] != current[i]) return false;
    return true;
}

}  // namespace machine
