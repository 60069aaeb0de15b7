// INT 21h 36h, disk free space: the figures of the drive's file system.
#include <cstdint>

#include "machine/dos/dos_kernel.hpp"
#include "machine/drivefs/drive_fs.hpp"
#include "machine/drivefs/drives.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

constexpr uint16_t INVALID_DRIVE_AX = 0xFFFF;

// DL = drive (0 = current, 1 = A); AX = sectors per cluster or FFFFh, BX = free clusters,
// CX = bytes per sector, DX = total clusters. Carry is not used.
uint16_t disk_free_space(Machine& m, Regs& regs) {
    int number = regs.dl() == 0 ? m.drives.table.current : regs.dl() - 1;
    Drive* d = drive_at(m, number);
    DiskSpace space;
    if (!d || drive_fs(*d).free_space(m, number, space) != 0) {
        regs.ax = INVALID_DRIVE_AX;
        return 0;
    }
    regs.ax = space.sectors_per_cluster;
    regs.bx = space.free_clusters;
    regs.cx = space.bytes_per_sector;
    regs.dx = space.total_clusters;
    return 0;
}

}  // namespace

void add_disk_functions(DosTable& table) { table[0x36] = disk_free_space; }

}  // namespace machine
