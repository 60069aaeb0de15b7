// Host files under handles for the drive interface: create, open, read, write, seek, date and
// time, over host descriptors. A file open under one handle is never emptied through another
// path to it; a copy created under an open file's DOS name takes its host name, permission
// bits and exact mtime.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "machine/dosdefs/attribute_bits.hpp"
#include "machine/dosdefs/dos_errors.hpp"
#include "machine/dosdefs/dos_time.hpp"
#include "machine/drivefs/drives.hpp"
#include "machine/hostfs/dos_paths.hpp"
#include "machine/hostfs/host_drive_fs.hpp"
#include "machine/hostfs/host_names.hpp"
#include "machine/machine.hpp"
#include "machine/unfinished_files.hpp"

namespace machine {

namespace {

// The latest open host file of a DOS name: a file created under that name takes its host name.
const HostFile* open_by_name(const OpenFiles& files, const DosKey& name) {
    const HostFile* found = nullptr;
    for (const auto& h : files)
        if (h && !h->image && h->dos_name == name) found = &h->host;
    return found;
}

// Checks that fd is a regular file; its stat in st. The files are opened O_NONBLOCK, so that
// no FIFO put in a file's place can hold the open, and stay so: a regular file's reads and
// writes never wait on it, and a pseudo-file that would wait for data forever (a trace pipe)
// gives an error in place of a hang.
uint16_t check_regular(int fd, struct stat& st) {
    if (::fstat(fd, &st) != 0) return dos_error_from_errno(errno);
    if (!S_ISREG(st.st_mode)) return dos_error::ACCESS_DENIED;
    return 0;
}

}  // namespace

bool open_under_handle(const OpenFiles& files, const struct stat& st) {
    for (const auto& h : files)
        if (h && !h->image && h->host.id == DevIno{st.st_dev, st.st_ino}) return true;
    return false;
}

// Truncates an existing file that is neither read-only nor open under another handle; a new
// file takes the host name of an open file of the same DOS name, else a lower-case one.
uint16_t host_create(Machine& m, const DosPath& path, uint8_t attributes, OpenFile& out) {
    HostFile& file = out.host;
    Located at;
    if (uint16_t error = locate_path(m, path, at, true, ListingUse::Lookup)) return error;
    HostState& files = m.drives.host;
    struct stat st{};
    bool created = false;
    unfinished_files::EndsDeferred ends_deferred;
    if (at.entry) {
        EntryTarget t;
        if (int err = examine_entry(at.dir, *at.entry, t)) return dos_error_from_errno(err);
        if (t.kind != EntryKind::Regular || !(t.st.st_mode & S_IWUSR)) return dos_error::ACCESS_DENIED;
        int fd = open_entry(at.dir, *at.entry, O_RDWR | O_NONBLOCK);
        if (fd < 0) return dos_error_from_errno(-fd);
        file.fd.reset(fd);
        if (uint16_t error = check_regular(fd, st)) return error;
        // Checked on the descriptor itself: no other path to a file open under a handle may
        // empty it, nor can a file made read-only meanwhile be emptied.
        if (open_under_handle(m.drives.files, st) || !(st.st_mode & S_IWUSR)) return dos_error::ACCESS_DENIED;
        if (::ftruncate(fd, 0) != 0) return dos_error_from_errno(errno);
        file.host_name = at.entry->host;
        // A copy over a file keeps that file's permissions (as cp does), and takes the exact time.
        if (const HostFile* source = open_by_name(m.drives.files, at.name)) file.copy_of_mtime = source->mtime;
    } else {
        const HostFile* source = open_by_name(m.drives.files, at.name);
        mode_t mode = 0666;
        file.host_name = new_host_name(at.name);
        if (source) {
            mode = (source->mode & 0777) | S_IWUSR;
            file.copy_of_mtime = source->mtime;
        }
        constexpr int CREATE = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        int fd = -1;
        // The source's host name, where it gets the same DOS name here and takes none from
        // another file; else the ordinary new name. O_EXCL never lets either replace a file.
        if (source && source->host_name != file.host_name &&
            takes_name_alone(*at.listing, source->host_name, at.name)) {
            fd = ::openat(at.dir.fd.fd, source->host_name.c_str(), CREATE, mode);
            if (fd >= 0) file.host_name = source->host_name;
            else if (errno != EEXIST) return dos_error_from_errno(errno);
        }
        if (fd < 0) fd = ::openat(at.dir.fd.fd, file.host_name.c_str(), CREATE, mode);
        if (fd < 0) return dos_error_from_errno(errno);
        file.fd.reset(fd);
        apply_own_change(files.listings, at.dir.fd.fd, std::move(at.listing), OwnChange{{}, file.host_name, DT_REG, at.name});
        if (::fstat(fd, &st) != 0) return dos_error_from_errno(errno);
        created = true;
    }
    Drive* d = drive_at(m, at.path.drive);
    write_attributes(files, *d, file.fd.fd, file.host_name, static_cast<uint8_t>(attributes | attr::ARCHIVE),
                     created ? &st : nullptr);
    file.id = DevIno{st.st_dev, st.st_ino};
    file.mode = st.st_mode;
    file.mtime = st.st_mtim;
    out.readable = out.writable = true;
    file.written = true;
    std::string host_path = d->host_root;
    for (const std::string& name : at.dir.physical) host_path += "/" + name;
    unfinished_files::add(host_path + "/" + file.host_name, st.st_dev, st.st_ino);
    return 0;
}

// An entry the directory listed as a regular file is opened straight away: the descriptor's
// own stat then says what it is (a FIFO or device put in its place is refused, and the open
// cannot hang on one). Any other is looked at first, so that no device is ever opened.
uint16_t host_open(Machine& m, const DosPath& path, bool read, bool write, OpenFile& out) {
    HostFile& file = out.host;
    Located at;
    if (uint16_t error = locate_path(m, path, at, write)) return error;
    if (!at.entry) return dos_error::FILE_NOT_FOUND;
    if (at.entry->type != DT_REG) {
        EntryTarget t;
        if (int err = examine_entry(at.dir, *at.entry, t)) return dos_error_from_errno(err);
        if (t.kind != EntryKind::Regular) return dos_error::ACCESS_DENIED;
        if (write && !(t.st.st_mode & S_IWUSR)) return dos_error::ACCESS_DENIED;
    }
    int flags = !write ? O_RDONLY : !read ? O_WRONLY : O_RDWR;
    int fd = open_entry(at.dir, *at.entry, flags | O_NONBLOCK);
    if (fd < 0) return dos_error_from_errno(-fd);
    file.fd.reset(fd);
    struct stat st{};
    if (uint16_t error = check_regular(fd, st)) return error;
    if (write && !(st.st_mode & S_IWUSR)) return dos_error::ACCESS_DENIED;
    // Files are read front to back (copies, the viewer): the host may read ahead further. A
    // file within the host's own first read-ahead gains nothing from the hint.
    constexpr off_t OWN_READ_AHEAD = 128 * 1024;
    if (!write && st.st_size > OWN_READ_AHEAD) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    file.id = DevIno{st.st_dev, st.st_ino};
    file.mode = st.st_mode;
    file.mtime = st.st_mtim;
    file.size = st.st_size;
    out.readable = read;
    out.writable = write;
    file.host_name = at.entry->host;
    return 0;
}

uint16_t host_close(Machine&, OpenFile& open) {
    HostFile& f = open.host;
    unfinished_files::remove(f.id.dev, f.id.ino);
    int fd = f.fd.release();
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return dos_error_from_errno(errno);
    return 0;
}

// A short read is the end when the file stood there at its open; elsewhere (a file under
// /proc, whose size shows 0, reads short long before its end) only when a second read gives
// nothing.
uint16_t host_read(Machine&, OpenFile& open, uint8_t* buffer, uint32_t count, uint32_t& done) {
    HostFile& f = open.host;
    done = 0;
    while (done < count) {
        ssize_t n = ::read(f.fd.fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (done == 0) return dos_error_from_errno(errno);
            break;
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
        f.offset += static_cast<uint64_t>(n);
        if (f.size > 0 && f.offset >= static_cast<uint64_t>(f.size)) break;
    }
    return 0;
}

// Archive comes back before the first write through the handle.
uint16_t host_write(Machine& m, OpenFile& open, const uint8_t* buffer, uint32_t count, uint32_t& done) {
    HostFile& f = open.host;
    done = 0;
    if (!f.written) {
        if (uint16_t archive_error = mark_archive(m.drives.host, f.fd.fd)) return archive_error;
        f.written = true;
    }
    if (count == 0) {
        if (::ftruncate(f.fd.fd, static_cast<off_t>(f.offset)) != 0) return dos_error_from_errno(errno);
        return 0;
    }
    while (done < count) {
        ssize_t n = ::write(f.fd.fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (done == 0 && errno != ENOSPC && errno != EDQUOT && errno != EFBIG) return dos_error_from_errno(errno);
            break;
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
        f.offset += static_cast<uint64_t>(n);
    }
    return 0;
}

uint16_t host_seek(Machine&, OpenFile& open, uint8_t origin, int32_t offset, uint32_t& position) {
    HostFile& f = open.host;
    static constexpr int ORIGIN[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t at = ::lseek(f.fd.fd, origin == 0 ? static_cast<off_t>(static_cast<uint32_t>(offset)) : offset,
                       ORIGIN[origin]);
    if (at < 0) return dos_error_from_errno(errno);
    f.offset = static_cast<uint64_t>(at);
    position = static_cast<uint32_t>(at);
    return 0;
}

// The position is the one the handle keeps: no call asks the host for it.
uint16_t host_progress(Machine&, OpenFile& open, FileProgress& out) {
    HostFile& f = open.host;
    struct stat st{};
    if (::fstat(f.fd.fd, &st) != 0) return dos_error_from_errno(errno);
    out.name = f.host_name;
    out.position = f.offset;
    out.size = static_cast<uint64_t>(st.st_size);
    return 0;
}

uint16_t host_get_time(Machine&, OpenFile& open, uint16_t& date, uint16_t& time) {
    HostFile& f = open.host;
    struct stat st{};
    if (::fstat(f.fd.fd, &st) != 0) return dos_error_from_errno(errno);
    dos_date_time(st.st_mtim, date, time);
    return 0;
}

// A copy created under an open file's host name gets that file's exact mtime when the words
// are its.
uint16_t host_set_time(Machine&, OpenFile& open, uint16_t date, uint16_t time) {
    HostFile& f = open.host;
    std::optional<timespec> mtime;
    if (f.copy_of_mtime) {
        uint16_t d = 0, t = 0;
        dos_date_time(*f.copy_of_mtime, d, t);
        if (d == date && t == time) mtime = *f.copy_of_mtime;
    }
    if (!mtime) mtime = time_from_dos(date, time);
    timespec times[2] = {{0, UTIME_OMIT}, *mtime};
    if (::futimens(f.fd.fd, times) != 0) return dos_error_from_errno(errno);
    return 0;
}

}  // namespace machine
