// INT 21h handle functions: 3Ch create, 3Dh open, 3Eh close, 3Fh read, 40h write, 42h seek,
// 57h file date and time, each on the file system of the file's drive. Handles 0-4 are the
// standard devices.

#include "machine/dos/dos_kernel.hpp"
#include "machine/dosdefs/attribute_bits.hpp"
#include "machine/drivefs/drive_fs.hpp"
#include "machine/drivefs/drives.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

constexpr uint8_t ACCESS_READ = 0, ACCESS_WRITE = 1, ACCESS_READ_WRITE = 2;
constexpr int STDOUT_HANDLE = 1, STDERR_HANDLE = 2;

int free_handle(const OpenFiles& files) {
    for (int h = FIRST_FILE_HANDLE; h < HANDLE_COUNT; ++h)
        if (!files[static_cast<size_t>(h)]) return h;
    return -1;
}

OpenFile* file_at(Machine& m, uint16_t handle) {
    if (handle < FIRST_FILE_HANDLE || handle >= HANDLE_COUNT) return nullptr;
    auto& slot = m.drives.files[handle];
    return slot ? &*slot : nullptr;
}

const DriveFs& fs_of(Machine& m, int drive) { return drive_fs(*drive_at(m, drive)); }

// The open file of a handle once its drive is ready: while the drive's medium is absent
// INT 24h decides. The handler may itself call the kernel (even close the handle), so the
// file is looked up again after it; null with error set when there is none.
OpenFile* ready_file(Machine& m, uint16_t handle, bool write, uint16_t& error) {
    const OpenFile* f = file_at(m, handle);
    error = f ? fs_of(m, f->drive).ready(m, f->drive, write) : dos_error::INVALID_HANDLE;
    if (error) return nullptr;
    OpenFile* now = file_at(m, handle);
    if (!now) error = dos_error::INVALID_HANDLE;
    return now;
}

// The path at DS:DX naming one file (no template).
uint16_t file_path(Machine& m, Regs& regs, bool write, DosPath& out) {
    std::optional<std::string> text = read_ds_path(m, regs.dx);
    if (!text) return dos_error::PATH_NOT_FOUND;
    if (uint16_t error = parse_call_path(m, *text, write, out)) return error;
    return has_wildcards(out.names.back()) ? dos_error::PATH_NOT_FOUND : 0;
}

uint16_t give_handle(Machine& m, Regs& regs, int handle, const DosPath& path, OpenFile file) {
    file.drive = path.drive;
    file.dos_name = path.names.back();
    m.drives.files[static_cast<size_t>(handle)] = std::move(file);
    regs.ax = static_cast<uint16_t>(handle);
    return 0;
}

// 3Ch: DS:DX = path, CX = attributes. Creates the file or empties it, open for reading and
// writing.
uint16_t create_file(Machine& m, Regs& regs) {
    if (regs.cx & ~uint16_t{attr::READ_ONLY | attr::HIDDEN | attr::SYSTEM | attr::ARCHIVE})
        return dos_error::ACCESS_DENIED;
    DosPath path;
    if (uint16_t error = file_path(m, regs, true, path)) return error;
    int handle = free_handle(m.drives.files);
    if (handle < 0) return dos_error::TOO_MANY_OPEN_FILES;
    OpenFile file;
    if (uint16_t error = fs_of(m, path.drive).create(m, path, regs.cl(), file)) return error;
    return give_handle(m, regs, handle, path, std::move(file));
}

// 3Dh: DS:DX = path, AL = access mode (low 3 bits; the sharing bits are not kept).
uint16_t open_file(Machine& m, Regs& regs) {
    uint8_t access = regs.al() & 7;
    if (access > ACCESS_READ_WRITE) return dos_error::INVALID_ACCESS;
    DosPath path;
    if (uint16_t error = file_path(m, regs, access != ACCESS_READ, path)) return error;
    int handle = free_handle(m.drives.files);
    if (handle < 0) return dos_error::TOO_MANY_OPEN_FILES;
    OpenFile file;
    if (uint16_t error = fs_of(m, path.drive).open(m, path, access != ACCESS_WRITE, access != ACCESS_READ, file))
        return error;
    return give_handle(m, regs, handle, path, std::move(file));
}

// 3Eh: BX = handle. The handle goes whatever the file system says; a failed close (data the
// host could not keep) is the caller's to know.
uint16_t close_file(Machine& m, Regs& regs) {
    if (regs.bx < FIRST_FILE_HANDLE) return regs.bx < HANDLE_COUNT ? 0 : dos_error::INVALID_HANDLE;
    OpenFile* f = file_at(m, regs.bx);
    if (!f) return dos_error::INVALID_HANDLE;
    OpenFile file = std::move(*f);
    m.drives.files[regs.bx].reset();
    return fs_of(m, file.drive).close(m, file);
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
    uint32_t done = 0;
    const DriveFs& fs = fs_of(m, f->drive);
    if (uint16_t read_error = fs.read(m, *f, buffer, regs.cx, done)) return read_error;
    regs.ax = static_cast<uint16_t>(done);
    // The drive light: the console shows what is being read, when it wants to.
    if (m.console->wants_file_progress()) {
        FileProgress progress;
        if (fs.progress(m, *f, progress) == 0) m.console->file_progress(progress);
    }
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
    m.drives.write_ends += f->position() + regs.cx;
    uint32_t done = 0;
    if (uint16_t write_error = fs_of(m, f->drive).write(m, *f, buffer, regs.cx, done)) return write_error;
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
    uint32_t at = 0;
    if (uint16_t seek_error = fs_of(m, f->drive).seek(m, *f, regs.al(), offset, at)) return seek_error;
    regs.ax = static_cast<uint16_t>(at);
    regs.dx = static_cast<uint16_t>(at >> 16);
    return 0;
}

// 57h: AL = 0 gets CX = time, DX = date; AL = 1 sets them.
uint16_t file_date_time(Machine& m, Regs& regs) {
    if (regs.al() > 1) return file_at(m, regs.bx) ? dos_error::INVALID_FUNCTION : dos_error::INVALID_HANDLE;
    uint16_t error = 0;
    OpenFile* f = ready_file(m, regs.bx, regs.al() == 1, error);
    if (!f) return error;
    const DriveFs& fs = fs_of(m, f->drive);
    if (regs.al() == 1) return fs.set_time(m, *f, regs.dx, regs.cx);
    uint16_t date = 0, time = 0;
    if (uint16_t get_error = fs.get_time(m, *f, date, time)) return get_error;
    regs.cx = time;
    regs.dx = date;
    return 0;
}

}  // namespace

// Each is closed as by 3Eh (an image's file gets what it held written); then the drives' kept
// roots go too: nothing of the program's stays open after it.
void close_program_handles(Machine& m) {
    for (auto& h : m.drives.files) {
        if (!h) continue;
        OpenFile file = std::move(*h);
        h.reset();
        fs_of(m, file.drive).close(m, file);
    }
    release_idle_drives(m);
}

void release_idle_drives(Machine& m) {
    for (int drive = 0; drive < static_cast<int>(m.drives.table.drives.size()); ++drive)
        if (Drive* d = drive_at(m, drive)) drive_fs(*d).release(m, drive);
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
