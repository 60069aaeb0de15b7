/*
 * Answers an INT 21h call by looking AH up in a table of handler pointers and turning the
 * handler's return value into AX and the carry flag. The table is put together once, on the first
 * call, and later calls share it. dos_init has to run before dos_call, since it resets the state
 * in m.dos and sets up the drives that handlers work on. A handler that meets a host error can get
 * its return value from dos_error_from_errno.
 */
#include "machine/dos/dos_kernel.hpp"

#include <cerrno>

#include "machine/hostfs/drives.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

DosTable build_table() {
    // Starts out as null pointers, so dos_call answers INVALID_FUNCTION for a number that no group
    // fills.
    DosTable table{};
    add_console_functions(table);
    add_process_functions(table);
    add_exec_functions(table);
    add_drive_functions(table);
    add_find_functions(table);
    add_handle_functions(table);
    add_disk_functions(table);
    add_entry_functions(table);
    return table;
}

const DosTable& table() {
    static const DosTable t = build_table();
    return t;
}

}  // namespace

uint16_t dos_error_from_errno(int err, uint8_t function) {
    constexpr uint8_t RENAME = 0x56;
    switch (err) {
        case ENOENT: return dos_error::FILE_NOT_FOUND;
        // A rename onto another host file system is DOS's move to another drive; anywhere
        // else EXDEV is a path that would leave its drive.
        case EXDEV: return function == RENAME ? dos_error::NOT_SAME_DEVICE : dos_error::PATH_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return dos_error::PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE: return dos_error::TOO_MANY_OPEN_FILES;
        case EBADF: return dos_error::INVALID_HANDLE;
        case ENOMEM: return dos_error::NOT_ENOUGH_MEMORY;
        case ENOEXEC: return dos_error::INVALID_FORMAT;
        default: return dos_error::ACCESS_DENIED;  // EACCES, EPERM, EEXIST, ENOTEMPTY, ...
    }
}

void dos_init(Machine& m) {
    m.dos = DosState{};
    drives_init(m);
}

void dos_call(Machine& m, Regs& regs) {
    DosFunction f = table()[regs.ah()];
    ++m.dos.call_number;
    uint16_t error = f ? f(m, regs) : dos_error::INVALID_FUNCTION;
    ++m.dos.call_number;
    // AX is overwritten on failure alone; after a success it keeps what the handler left there.
    if (error) {
        regs.ax = error;
        regs.flags = static_cast<uint16_t>(regs.flags | CARRY_FLAG);
    } else {
        regs.flags = static_cast<uint16_t>(regs.flags & ~CARRY_FLAG);
    }
    m.console->work_tick(m.video);
}

}  // namespace machine
