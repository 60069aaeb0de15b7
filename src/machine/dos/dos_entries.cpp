// INT 21h functions that change directory entries: 39h make and 3Ah remove directory, 41h
// delete, 43h get and set attributes, 56h rename. DOS's rules are the kernel's own, whoever
// runs it: read-only files are not deleted, non-empty directories not removed, renames never
// replace and never copy.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "machine/dos/dos_kernel.hpp"
#include "machine/hostfs/dos_paths.hpp"
#include "machine/hostfs/drives.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

constexpr uint8_t RENAME = 0x56;

bool read_only(const EntryTarget& t) { return t.kind == EntryKind::Regular && !(t.st.st_mode & S_IWUSR); }

// Attributes kept in memory belong to the inode: once its last name goes, a new file that
// reuses the inode must not inherit them.
void forget_memory_attributes(FileState& files, const struct stat& st) {
    if (st.st_nlink <= 1 || S_ISDIR(st.st_mode)) files.memory_attributes.erase({st.st_dev, st.st_ino});
}

// Whether names is a drive's current directory or lies above it.
bool holds_current(Machine& m, int drive, const std::vector<DosKey>& names) {
    const std::vector<DosKey>& current = drive_at(m, drive)->current;
    if (names.size() > current.size()) return false;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] != current[i]) return false;
    return true;
}

// The kept listings after a rename: one change where both names are in one directory, else
// a name gone from one and one added to the other.
void note_rename(ListingCache& listings, const Located& from, const Located& to, const std::string& host) {
    struct stat a{}, b{};
    bool one_directory = ::fstat(from.dir.fd.fd, &a) == 0 && ::fstat(to.dir.fd.fd, &b) == 0 && a.st_dev == b.st_dev &&
                         a.st_ino == b.st_ino;
    if (one_directory) {
        apply_own_change(listings, to.dir.fd.fd, to.listing.get(), OwnChange{from.entry->host, host, from.entry->type});
        return;
    }
    apply_own_change(listings, from.dir.fd.fd, from.listing.get(), OwnChange{from.entry->host, {}, 0});
    apply_own_change(listings, to.dir.fd.fd, to.listing.get(), OwnChange{{}, host, from.entry->type});
}

uint16_t locate_one(Machine& m, uint16_t offset, Located& at) {
    std::optional<std::string> text = read_ds_path(m, offset);
    if (!text) return dos_error::PATH_NOT_FOUND;
    if (uint16_t error = locate(m, *text, at, true)) return error;
    return has_wildcards(at.name) ? dos_error::PATH_NOT_FOUND : 0;
}

// 39h: DS:DX = path of the new directory, created in lower case.
uint16_t make_directory(Machine& m, Regs& regs) {
    Located at;
    if (uint16_t error = locate_one(m, regs.dx, at)) return error;
    if (at.entry) return dos_error::ACCESS_DENIED;
    if (!fits_as_directory(at.path.names)) return dos_error::PATH_NOT_FOUND;
    std::string host = new_host_name(at.name);
    if (::mkdirat(at.dir.fd.fd, host.c_str(), 0777) != 0) return dos_error_from_errno(errno);
    apply_own_change(m.dos.files.listings, at.dir.fd.fd, at.listing.get(), OwnChange{{}, host, DT_DIR});
    return 0;
}

// 3Ah: DS:DX = path of an empty directory that is no drive's current directory.
uint16_t remove_directory(Machine& m, Regs& regs) {
    Located at;
    if (uint16_t error = locate_one(m, regs.dx, at)) return error;
    if (!at.entry) return dos_error::PATH_NOT_FOUND;
    EntryTarget t;
    if (examine_entry(at.dir, *at.entry, t) != 0 || t.kind != EntryKind::Directory) return dos_error::PATH_NOT_FOUND;
    if (t.link) return dos_error::ACCESS_DENIED;
    if (holds_current(m, at.path.drive, at.path.names)) return dos_error::CURRENT_DIRECTORY;
    if (::unlinkat(at.dir.fd.fd, at.entry->host.c_str(), AT_REMOVEDIR) != 0) return dos_error_from_errno(errno);
    forget_memory_attributes(m.dos.files, t.st);
    apply_own_change(m.dos.files.listings, at.dir.fd.fd, at.listing.get(), OwnChange{at.entry->host, {}, 0});
    return 0;
}

// 41h: DS:DX = path of a file. A symlink entry is removed itself, never its target, and
// whatever its target's attributes: the link is no read-only file of its own.
uint16_t delete_file(Machine& m, Regs& regs) {
    Located at;
    if (uint16_t error = locate_one(m, regs.dx, at)) return error;
    if (!at.entry) return dos_error::FILE_NOT_FOUND;
    EntryTarget t;
    if (int err = examine_entry(at.dir, *at.entry, t)) return dos_error_from_errno(err);
    if (t.kind == EntryKind::Directory || t.kind == EntryKind::Device || (!t.link && read_only(t)))
        return dos_error::ACCESS_DENIED;
    if (::unlinkat(at.dir.fd.fd, at.entry->host.c_str(), 0) != 0) return dos_error_from_errno(errno);
    if (!t.link) forget_memory_attributes(m.dos.files, t.st);
    apply_own_change(m.dos.files.listings, at.dir.fd.fd, at.listing.get(), OwnChange{at.entry->host, {}, 0});
    return 0;
}

// 43h: AL = 0 gets CX = attributes, AL = 1 sets them from CX (read-only, hidden, system,
// archive); DS:DX = path.
uint16_t file_attributes(Machine& m, Regs& regs) {
    if (regs.al() > 1) return dos_error::INVALID_FUNCTION;
    Located at;
    if (uint16_t error = locate_one(m, regs.dx, at)) return error;
    if (!at.entry) return dos_error::FILE_NOT_FOUND;
    EntryTarget t;
    if (int err = examine_entry(at.dir, *at.entry, t)) return dos_error_from_errno(err);
    FileState& files = m.dos.files;
    if (regs.al() == 0) {
        uint8_t bits = t.target ? read_attributes(files, t.target.fd, "", t.st, t.kind, at.entry->host)
                                : read_attributes(files, at.dir.fd.fd, at.entry->host.c_str(), t.st, t.kind,
                                                  at.entry->host);
        regs.cx = bits;
        return 0;
    }
    constexpr uint16_t SETTABLE = attr::READ_ONLY | attr::HIDDEN | attr::SYSTEM | attr::ARCHIVE;
    if (regs.cx & ~SETTABLE) return dos_error::ACCESS_DENIED;
    // A link's attributes are its target's, shown through it but never changed through it.
    if (t.kind == EntryKind::Device || t.link) return dos_error::ACCESS_DENIED;
    int flags = O_RDONLY | O_NONBLOCK | (t.kind == EntryKind::Directory ? O_DIRECTORY : 0);
    int fd = open_entry(at.dir, *at.entry, flags);
    if (fd < 0) return dos_error_from_errno(-fd);
    UniqueFd object(fd);
    return write_attributes(files, *drive_at(m, at.path.drive), fd, at.entry->host, regs.cl());
}

// 56h: DS:DX = old path, ES:DI = new path (ES is the program's data segment). Files move
// between directories of a drive; directories are renamed in place. A name that keeps its
// DOS name keeps its host name; any other new name is lower case.
uint16_t rename_entry(Machine& m, Regs& regs) {
    Located from, to;
    if (uint16_t error = locate_one(m, regs.dx, from)) return error;
    if (!from.entry) return dos_error::FILE_NOT_FOUND;
    std::optional<std::string> new_text = read_ds_path(m, regs.di);
    if (!new_text) return dos_error::PATH_NOT_FOUND;
    if (new_text->size() >= 2 && (*new_text)[1] == ':') {
        DosPath probe;
        if (uint16_t error = parse_dos_path(m, *new_text, true, probe)) return error;
        if (probe.drive != from.path.drive) return dos_error::NOT_SAME_DEVICE;
    }
    if (uint16_t error = locate_one(m, regs.di, to)) return error;
    if (to.path.drive != from.path.drive) return dos_error::NOT_SAME_DEVICE;
    if (to.entry) return dos_error::ACCESS_DENIED;
    EntryTarget t;
    if (int err = examine_entry(from.dir, *from.entry, t)) return dos_error_from_errno(err, RENAME);
    if (t.kind == EntryKind::Device) return dos_error::ACCESS_DENIED;
    if (t.kind == EntryKind::Directory && !fits_as_directory(to.path.names)) return dos_error::PATH_NOT_FOUND;
    if (t.kind == EntryKind::Directory && !t.link) {
        std::vector<DosKey> from_parent(from.path.names.begin(), from.path.names.end() - 1);
        std::vector<DosKey> to_parent(to.path.names.begin(), to.path.names.end() - 1);
        if (from_parent != to_parent || holds_current(m, from.path.drive, from.path.names))
            return dos_error::ACCESS_DENIED;
    }
    std::string host = to.name == from.name ? from.entry->host : new_host_name(to.name);
    if (::renameat2(from.dir.fd.fd, from.entry->host.c_str(), to.dir.fd.fd, host.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL || t.kind == EntryKind::Directory) return dos_error_from_errno(errno, RENAME);
        // A file system without RENAME_NOREPLACE: a new link and the old one removed, which
        // can never replace a file either.
        if (::linkat(from.dir.fd.fd, from.entry->host.c_str(), to.dir.fd.fd, host.c_str(), 0) != 0)
            return dos_error_from_errno(errno, RENAME);
        if (::unlinkat(from.dir.fd.fd, from.entry->host.c_str(), 0) != 0) {
            // The file keeps its old name alone rather than two.
            int error = errno;
            ::unlinkat(to.dir.fd.fd, host.c_str(), 0);
            return dos_error_from_errno(error, RENAME);
        }
    }
    note_rename(m.dos.files.listings, from, to, host);
    return 0;
}

}  // namespace

void add_entry_functions(DosTable& table) {
    table[0x39] = make_directory;
    table[0x3A] = remove_directory;
    table[0x41] = delete_file;
    table[0x43] = file_attributes;
    table[0x56] = rename_entry;
}

}  // namespace machine
