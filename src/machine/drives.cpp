/*
 * Fills the drive table at start and serves the DOS functions that select a drive, report the
 * current drive and directory, and set the transfer area. drives_init has to run before the
 * handlers, which read the table it fills; add_drive_functions enters them under their function
 * numbers. Drive numbers inside the table count from 0 for A, and drive_at turns one into a drive
 * or null.
 */
#include "machine/drives.hpp"

#include <unistd.h>

#include <climits>
#include <filesystem>

#include "machine/dos_kernel.hpp"
#include "machine/internal_error.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

std::string host_working_dir(const Machine& m) {
    if (!m.config.working_dir.empty()) return m.config.working_dir;
    char buffer[PATH_MAX];
    // getcwd fails when, for instance, the directory was removed; the host root then stands in.
    if (!getcwd(buffer, sizeof buffer)) return "/";
    return buffer;
}

// An unmapped drive leaves the current one as it was, and AL is the same either way, so a program
// learns the outcome by asking function 19h.
uint16_t select_drive(Machine& m, Regs& regs) {
    if (drive_at(m, regs.dl())) m.dos.drive_table.current = regs.dl();
    regs.set_al(26);  // drives DOS knows of (LASTDRIVE=Z)
    return 0;
}

uint16_t get_current_drive(Machine& m, Regs& regs) {
    regs.set_al(m.dos.drive_table.current);
    return 0;
}

uint16_t set_transfer_area(Machine& m, Regs& regs) {
    m.dos.transfer_area = FarPtr{regs.dx, m.program.data_segment};
    return 0;
}

// 47h: DL = drive (0 = current, 1 = A), DS:SI = 64-byte buffer for the path without drive
// and leading backslash.
uint16_t get_current_directory(Machine& m, Regs& regs) {
    // DL 3 becomes index 2, drive C. Numbers past Z are left for drive_at to refuse.
    int number = regs.dl() == 0 ? m.dos.drive_table.current : regs.dl() - 1;
    Drive* drive = drive_at(m, number);
    if (!drive) return dos_error::INVALID_DRIVE;
    uint32_t at = linear(m.program.data_segment, regs.si);
    // The extra byte is the closing NUL; in the root the path is empty and the NUL is all that is
    // written.
    copy_in(m.memory, at, drive->current.c_str(),
            static_cast<uint32_t>(drive->current.size() + 1));
    regs.ax = 0x0100;
    return 0;
}

}  // namespace

Drive* drive_at(Machine& m, int number) {
    // Checked before the cast, which would turn a negative number into a huge index.
    if (number < 0 || number >= 26) return nullptr;
    auto& slot = m.dos.drive_table.drives[static_cast<size_t>(number)];
    // Points into the table itself, so a change made through it changes the mapped drive.
    return slot ? &*slot : nullptr;
}

std::string current_host_directory(Machine& m) {
    Drive* d = drive_at(m, m.dos.drive_table.current);
    if (!d) return "";
    std::string path = d->host_root;
    if (!d->current.empty()) {
        std::string rel = d->current;
        for (char& c : rel)
            if (c == '\\') c = '/';
        // A root of "/" already ends in a slash: "/" with A\B gives "/A/B", and "/srv" gives
        // "/srv/A/B".
        if (path.empty() || path.back() != '/') path += '/';
        path += rel;
    }
    return path;
}

std::string exit_notes(Machine&) { return ""; }

void drives_init(Machine& m) {
    DriveTable& table = m.dos.drive_table;
    std::vector<DriveMapping> map = m.config.drives;
    if (map.empty()) map = {{'C', host_working_dir(m)}, {'D', "/"}};
    for (const DriveMapping& d : map) {
        Drive drive;
        std::error_code ec;
        std::filesystem::path root = std::filesystem::absolute(d.host_dir, ec);
        // Dots are resolved by text alone, without following links: "/srv/x/../dos" becomes
        // "/srv/dos".
        drive.host_root = root.lexically_normal().string();
        if (auto label = m.config.labels.find(d.letter); label != m.config.labels.end())
            drive.label = label->second;
        if (auto g = m.config.geometry.find(d.letter); g != m.config.geometry.end())
            drive.geometry = g->second;
        // Letters must be capitals A to Z to give an index from 0 to 25. A letter mapped twice
        // keeps its last mapping.
        table.drives[static_cast<size_t>(d.letter - 'A')] = drive;
    }
    // Index 2 is C, the start drive, so a configured map must include it.
    if (!table.drives[2]) internal_error("drive C is not mapped");
    table.current = 2;
}

void add_drive_functions(DosTable& table) {
    table[0x0E] = select_drive;
    table[0x19] = get_current_drive;
    table[0x1A] = set_transfer_area;
    table[0x47] = get_current_directory;
}

}  // namespace machine
