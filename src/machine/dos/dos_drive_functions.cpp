// INT 21h drive and directory functions: 0Eh select drive, 19h current drive, 1Ah set the
// disk transfer area, 3Bh change directory, 47h current directory.
#include <string>

#include "machine/dos/dos_kernel.hpp"
#include "machine/dos/dos_state.hpp"
#include "machine/drivefs/drive_fs.hpp"
#include "machine/drivefs/drives.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

uint16_t select_drive(Machine& m, Regs& regs) {
    if (drive_at(m, regs.dl())) m.drives.table.current = regs.dl();
    regs.set_al(LAST_DRIVE);
    return 0;
}

uint16_t get_current_drive(Machine& m, Regs& regs) {
    regs.set_al(m.drives.table.current);
    return 0;
}

uint16_t set_transfer_area(Machine& m, Regs& regs) {
    m.dos.transfer_area = FarPtr{regs.dx, m.program.data_segment};
    return 0;
}

// 47h: DL = drive (0 = current, 1 = A), DS:SI = 64-byte buffer for the path without drive
// and leading backslash.
uint16_t get_current_directory(Machine& m, Regs& regs) {
    int number = regs.dl() == 0 ? m.drives.table.current : regs.dl() - 1;
    Drive* d = drive_at(m, number);
    if (!d) return dos_error::INVALID_DRIVE;
    if (uint16_t error = drive_fs(*d).ready(m, number, false)) return error;
    std::string text = dos_path_text(drive_at(m, number)->current);
    uint32_t at = linear(m.program.data_segment, regs.si);
    copy_in(m.memory, at, text.c_str(), static_cast<uint32_t>(text.size() + 1));
    regs.ax = 0x0100;
    return 0;
}

// 3Bh: DS:DX = path of the new current directory of its drive.
uint16_t change_directory(Machine& m, Regs& regs) {
    std::optional<std::string> text = read_ds_path(m, regs.dx);
    if (!text || text->empty()) return dos_error::PATH_NOT_FOUND;
    DosPath path;
    if (uint16_t error = parse_dos_path(m, *text, false, path)) return error;
    if (!fits_as_directory(path.names)) return dos_error::PATH_NOT_FOUND;
    if (uint16_t error = drive_fs(*drive_at(m, path.drive)).check_directory(m, path.drive, path.names)) return error;
    drive_at(m, path.drive)->current = path.names;
    return 0;
}

}  // namespace

void add_drive_functions(DosTable& table) {
    table[0x0E] = select_drive;
    table[0x19] = get_current_drive;
    table[0x1A] = set_transfer_area;
    table[0x3B] = change_directory;
    table[0x47] = get_current_directory;
}

}  // namespace machine
