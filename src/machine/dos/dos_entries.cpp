// INT 21h functions that change directory entries: 39h make and 3Ah remove directory, 41h
// delete, 43h get and set attributes, 56h rename, each on the file system of the path's drive.
#include "machine/dos/dos_kernel.hpp"
#include "machine/drivefs/drive_fs.hpp"
#include "machine/drivefs/drives.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

// The path at DS:offset naming one entry (no template), and its drive's file system.
uint16_t entry_path(Machine& m, uint16_t offset, DosPath& out) {
    std::optional<std::string> text = read_ds_path(m, offset);
    if (!text) return dos_error::PATH_NOT_FOUND;
    if (uint16_t error = parse_call_path(m, *text, true, out)) return error;
    return has_wildcards(out.names.back()) ? dos_error::PATH_NOT_FOUND : 0;
}

const DriveFs& fs_of(Machine& m, const DosPath& path) { return drive_fs(*drive_at(m, path.drive)); }

// 39h: DS:DX = path of the new directory.
uint16_t make_directory(Machine& m, Regs& regs) {
    DosPath path;
    if (uint16_t error = entry_path(m, regs.dx, path)) return error;
    return fs_of(m, path).make_directory(m, path);
}

// 3Ah: DS:DX = path of an empty directory that is no drive's current directory.
uint16_t remove_directory(Machine& m, Regs& regs) {
    DosPath path;
    if (uint16_t error = entry_path(m, regs.dx, path)) return error;
    return fs_of(m, path).remove_directory(m, path);
}

// 41h: DS:DX = path of a file.
uint16_t delete_file(Machine& m, Regs& regs) {
    DosPath path;
    if (uint16_t error = entry_path(m, regs.dx, path)) return error;
    return fs_of(m, path).delete_file(m, path);
}

// 43h: AL = 0 gets CX = attributes, AL = 1 sets them from CX (read-only, hidden, system,
// archive); DS:DX = path.
uint16_t file_attributes(Machine& m, Regs& regs) {
    if (regs.al() > 1) return dos_error::INVALID_FUNCTION;
    DosPath path;
    if (uint16_t error = entry_path(m, regs.dx, path)) return error;
    if (regs.al() == 1) return fs_of(m, path).set_attributes(m, path, regs.cx);
    uint8_t bits = 0;
    if (uint16_t error = fs_of(m, path).get_attributes(m, path, bits)) return error;
    regs.cx = bits;
    return 0;
}

// 56h: DS:DX = old path, ES:DI = new path (ES is the program's data segment), on one drive.
uint16_t rename_entry(Machine& m, Regs& regs) {
    DosPath from, to;
    if (uint16_t error = entry_path(m, regs.dx, from)) return error;
    std::optional<std::string> new_text = read_ds_path(m, regs.di);
    if (!new_text) return dos_error::PATH_NOT_FOUND;
    if (new_text->size() >= 2 && (*new_text)[1] == ':') {
        DosPath probe;
        if (uint16_t error = parse_dos_path(m, *new_text, true, probe)) return error;
        if (probe.drive != from.drive) return dos_error::NOT_SAME_DEVICE;
    }
    if (uint16_t error = entry_path(m, regs.di, to)) return error;
    if (to.drive != from.drive) return dos_error::NOT_SAME_DEVICE;
    return fs_of(m, from).rename(m, from, to);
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
