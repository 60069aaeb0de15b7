// INT 21h handle functions over host descriptors: 3Ch create, 3Dh open, 3Eh close, 3Fh read,
// 40h write, 42h seek, 57h file date and time. Handles 0-4 are the standard devices.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "machine/dos/dos_kernel.hpp"
#include "machine/dos/dos_time.hpp"
#include "machine/hostfs/dos_paths.hpp"
#include "machine/hostfs/drives.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

constexpr uint8_t ACCESS_READ = 0, ACCESS_WRITE = 1, ACCESS_READ_WRITE = 2;
constexpr int STDOUT_HANDLE = 1, STDERR_HANDLE = 2;

int free_handle(const FileState& files) {
    for (int h = FIRST_FILE_HANDLE; h < HANDLE_COUNT; ++h)
        if (!files.handles[static_cast<size_t>(h)]) return h;
    return -1;
}

OpenFile* file_at(Machine& m, uint16_t handle) {
    if (handle < FIRST_FILE_HANDLE || handle >= HANDLE_COUNT) return nullptr;
    auto& slot = m.dos.files.handles[handle];
    return slot ? &*slot : nullptr;
}

// The open file of a handle once its drive is ready: while the drive's host directory is
// absent INT 24h decides. The handler may itself call the kernel (even close the handle), so
// the file is looked up again after it; null with error set when there is none.
OpenFile* ready_file(Machine& m, uint16_t handle, bool write, uint16_t& error) {
    const OpenFile* f = file_at(m, handle);
    error = f ? check_drive_ready(m, f->drive, write) : dos_error::INVALID_HANDLE;
    if (error) return nullptr;
    OpenFile* now = file_at(m, handle);
    if (!now) error = dos_error::INVALID_HANDLE;
    return now;
}

bool open_elsewhere(const FileState& files, const struct stat& st) {
    for (const auto& h : files.handles)
        if (h && h->id == DevIno{st.st_dev, st.st_ino}) return true;
    return false;
}

// The latest open file of a DOS name: a file created under that name takes its host name.
const OpenFile* open_by_name(const FileState& files, const DosKey& name) {
    const OpenFile* found = nullptr;
    for (const auto& h : files.handles)
        if (h && h->dos_name == name) found = &*h;
    return found;
}

// Makes fd blocking again and checks that it is a regular file; its stat in st.
uint16_t check_regular(int fd, struct stat& st) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (::fstat(fd, &st) != 0) return dos_error_from_errno(errno);
    if (!S_ISREG(st.st_mode)) return dos_error::ACCESS_DENIED;
    return 0;
}

uint16_t give_handle(Machine& m, Regs& regs, int handle, OpenFile file) {
    m.dos.files.handles[static_cast<size_t>(handle)] = std::move(file);
    regs.ax = static_cast<uint16_t>(handle);
    return 0;
}

// 3Ch: DS:DX = path, CX = attributes. Truncates an existing file that is neither read-only
// nor open under another handle; a new file takes the host name of an open file of the same
// DOS name, else a lower-case one.
uint16_t create_file(Machine& m, Regs& regs) {
    uint8_t attributes = regs.cl();
    if (regs.cx & ~uint16_t{attr::READ_ONLY | attr::HIDDEN | attr::SYSTEM | attr::ARCHIVE})
        return dos_error::ACCESS_DENIED;
    std::optional<std::string> text = read_ds_path(m, regs.dx);
    if (!text) return dos_error::PATH_NOT_FOUND;
    Located at;
    if (uint16_t error = locate(m, *text, at, true)) return error;
    if (has_wildcards(at.name)) return dos_error::PATH_NOT_FOUND;
    FileState& files = m.dos.files;
    int handle = free_handle(files);
    if (handle < 0) return dos_error::TOO_MANY_OPEN_FILES;
    OpenFile file;
    struct stat st{};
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
        if (open_elsewhere(files, st) || !(st.st_mode & S_IWUSR)) return dos_error::ACCESS_DENIED;
        if (::ftruncate(fd, 0) != 0) return dos_error_from_errno(errno);
        file.host_name = at.entry->host;
    } else {
        const OpenFile* source = open_by_name(files, at.name);
        mode_t mode = 0666;
        file.host_name = new_host_name(at.name);
        if (source) {
            struct stat src{};
            if (::fstat(source->fd.fd, &src) == 0) {
                mode = (src.st_mode & 0777) | S_IWUSR;
                file.copy_of_mtime = src.st_mtim;
            }
        }
        constexpr int CREATE = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        int fd = -1;
        // The source's host name, unless the directory holds it already under another DOS
        // name (it stands for an alias there): then the ordinary new name. O_EXCL never lets
        // either replace a file.
        if (source && source->host_name != file.host_name) {
            fd = ::openat(at.dir.fd.fd, source->host_name.c_str(), CREATE, mode);
            if (fd >= 0) file.host_name = source->host_name;
            else if (errno != EEXIST) return dos_error_from_errno(errno);
        }
        if (fd < 0) fd = ::openat(at.dir.fd.fd, file.host_name.c_str(), CREATE, mode);
        if (fd < 0) return dos_error_from_errno(errno);
        file.fd.reset(fd);
        apply_own_change(files.listings, at.dir.fd.fd, at.listing.get(), OwnChange{{}, file.host_name, DT_REG});
        if (::fstat(fd, &st) != 0) return dos_error_from_errno(errno);
    }
    Drive* d = drive_at(m, at.path.drive);
    write_attributes(files, *d, file.fd.fd, file.host_name, static_cast<uint8_t>(attributes | attr::ARCHIVE));
    file.id = DevIno{st.st_dev, st.st_ino};
    file.drive = at.path.drive;
    file.readable = file.writable = true;
    file.written = true;
    file.dos_name = at.name;
    return give_handle(m, regs, handle, std::move(file));
}

// 3Dh: DS:DX = path, AL = access mode (low 3 bits; the sharing bits are not kept).
uint16_t open_file(Machine& m, Regs& regs) {
    uint8_t access = regs.al() & 7;
    if (access > ACCESS_READ_WRITE) return dos_error::INVALID_ACCESS;
    std::optional<std::string> text = read_ds_path(m, regs.dx);
    if (!text) return dos_error::PATH_NOT_FOUND;
    Located at;
    if (uint16_t error = locate(m, *text, at, access != ACCESS_READ)) return error;
    if (has_wildcards(at.name)) return dos_error::PATH_NOT_FOUND;
    if (!at.entry) return dos_error::FILE_NOT_FOUND;
    EntryTarget t;
    if (int err = examine_entry(at.dir, *at.entry, t)) return dos_error_from_errno(err);
    if (t.kind != EntryKind::Regular) return dos_error::ACCESS_DENIED;
    if (access != ACCESS_READ && !(t.st.st_mode & S_IWUSR)) return dos_error::ACCESS_DENIED;
    int handle = free_handle(m.dos.files);
    if (handle < 0) return dos_error::TOO_MANY_OPEN_FILES;
    int flags = access == ACCESS_READ ? O_RDONLY : access == ACCESS_WRITE ? O_WRONLY : O_RDWR;
    int fd = open_entry(at.dir, *at.entry, flags | O_NONBLOCK);
    if (fd < 0) return dos_error_from_errno(-fd);
    OpenFile file;
    file.fd.reset(fd);
    struct stat st{};
    if (uint16_t error = check_regular(fd, st)) return error;
    if (access != ACCESS_READ && !(st.st_mode & S_IWUSR)) return dos_error::ACCESS_DENIED;
    // Files are read front to back (copies, the viewer): the host may read ahead further.
    if (access == ACCESS_READ) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    file.id = DevIno{st.st_dev, st.st_ino};
    file.drive = at.path.drive;
    file.readable = access != ACCESS_WRITE;
    file.writable = access != ACCESS_READ;
    file.dos_name = at.name;
    file.host_name = at.entry->host;
    return give_handle(m, regs, handle, std::move(file));
}

// 3Eh: BX = handle.
uint16_t close_file(Machine& m, Regs& regs) {
    if (regs.bx < FIRST_FILE_HANDLE) return regs.bx < HANDLE_COUNT ? 0 : dos_error::INVALID_HANDLE;
    OpenFile* f = file_at(m, regs.bx);
    if (!f) return dos_error::INVALID_HANDLE;
    // The handle goes whatever the host says; a failed close (data the host could not keep)
    // is the caller's to know.
    int fd = f->fd.release();
    m.dos.files.handles[regs.bx].reset();
    if (::close(fd) != 0 && errno != EINTR) return dos_error_from_errno(errno);
    return 0;
}

// 3Fh: BX = handle, CX = count, DS:DX = buffer; AX = bytes read.
uint16_t read_file(Machine& m, Regs& regs) {
    if (regs.bx < FIRST_FILE_HANDLE) {
        regs.ax = 0;
        return 0;
    }
    uint16_t error = 0;
    OpenFile* f = ready_file(m, regs.bx, false, error);
    if (!f) return error;
    if (!f->readable) return dos_error::ACCESS_DENIED;
    // Straight into the program's buffer: no copy on the way.
    uint8_t* buffer = memory_span(m.memory, linear(m.program.data_segment, regs.dx), regs.cx);
    size_t done = 0;
    while (done < regs.cx) {
        ssize_t n = ::read(f->fd.fd, buffer + done, regs.cx - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (done == 0) return dos_error_from_errno(errno);
            break;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    regs.ax = static_cast<uint16_t>(done);
    return 0;
}

// 40h: BX = handle, CX = count, DS:DX = buffer; AX = bytes written (fewer on a full disk).
// A count of 0 cuts the file at the current position, as DOS does.
uint16_t write_file(Machine& m, Regs& regs) {
    auto program_buffer = [&] { return memory_span(m.memory, linear(m.program.data_segment, regs.dx), regs.cx); };
    if (regs.bx < FIRST_FILE_HANDLE) {
        const uint8_t* buffer = program_buffer();
        if (regs.bx == STDOUT_HANDLE || regs.bx == STDERR_HANDLE)
            console_output(m, std::string_view(reinterpret_cast<const char*>(buffer), regs.cx));
        regs.ax = regs.cx;
        return 0;
    }
    uint16_t error = 0;
    OpenFile* f = ready_file(m, regs.bx, true, error);
    if (!f) return error;
    if (!f->writable) return dos_error::ACCESS_DENIED;
    // Straight from the program's buffer, as it is once the drive is ready.
    const uint8_t* buffer = program_buffer();
    if (!f->written) {
        if (uint16_t archive_error = mark_archive(m.dos.files, f->fd.fd)) return archive_error;
        f->written = true;
    }
    if (regs.cx == 0) {
        off_t at = ::lseek(f->fd.fd, 0, SEEK_CUR);
        if (at < 0 || ::ftruncate(f->fd.fd, at) != 0) return dos_error_from_errno(errno);
        regs.ax = 0;
        return 0;
    }
    size_t done = 0;
    while (done < regs.cx) {
        ssize_t n = ::write(f->fd.fd, buffer + done, regs.cx - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (done == 0 && errno != ENOSPC && errno != EDQUOT && errno != EFBIG) return dos_error_from_errno(errno);
            break;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    regs.ax = static_cast<uint16_t>(done);
    return 0;
}

// 42h: BX = handle, AL = origin, CX:DX = offset; DX:AX = the new position.
uint16_t seek_file(Machine& m, Regs& regs) {
    if (regs.al() > 2) return file_at(m, regs.bx) ? dos_error::INVALID_FUNCTION : dos_error::INVALID_HANDLE;
    uint16_t error = 0;
    OpenFile* f = ready_file(m, regs.bx, false, error);
    if (!f) return error;
    int32_t offset = static_cast<int32_t>((static_cast<uint32_t>(regs.cx) << 16) | regs.dx);
    static constexpr int ORIGIN[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t at = ::lseek(f->fd.fd, regs.al() == 0 ? static_cast<off_t>(static_cast<uint32_t>(offset)) : offset,
                       ORIGIN[regs.al()]);
    if (at < 0) return dos_error_from_errno(errno);
    regs.ax = static_cast<uint16_t>(at);
    regs.dx = static_cast<uint16_t>(at >> 16);
    return 0;
}

// 57h: AL = 0 gets CX = time, DX = date; AL = 1 sets the mtime from them. A copy created
// under an open file's host name gets that file's exact mtime when the words are its.
uint16_t file_date_time(Machine& m, Regs& regs) {
    if (regs.al() > 1) return file_at(m, regs.bx) ? dos_error::INVALID_FUNCTION : dos_error::INVALID_HANDLE;
    uint16_t error = 0;
    OpenFile* f = ready_file(m, regs.bx, regs.al() == 1, error);
    if (!f) return error;
    if (regs.al() == 0) {
        struct stat st{};
        if (::fstat(f->fd.fd, &st) != 0) return dos_error_from_errno(errno);
        uint16_t date = 0, time = 0;
        dos_date_time(st.st_mtim, date, time);
        regs.cx = time;
        regs.dx = date;
        return 0;
    }
    timespec mtime = time_from_dos(regs.dx, regs.cx);
    if (f->copy_of_mtime) {
        uint16_t date = 0, time = 0;
        dos_date_time(*f->copy_of_mtime, date, time);
        if (date == regs.dx && time == regs.cx) mtime = *f->copy_of_mtime;
    }
    timespec times[2] = {{0, UTIME_OMIT}, mtime};
    if (::futimens(f->fd.fd, times) != 0) return dos_error_from_errno(errno);
    return 0;
}

}  // namespace

void close_program_handles(Machine& m) {
    for (auto& h : m.dos.files.handles) h.reset();
}

void add_handle_functions(DosTable& table) {
    table[0x3C] = create_file;
    table[0x3D] = open_file;
    table[0x3E] = close_file;
    table[0x3F] = read_file;
    table[0x40] = write_file;
    table[0x42] = seek_file;
    table[0x57] = file_date_time;
}

}  // namespace machine
