// INT 21h 36h, disk free space: 512-byte sectors, clusters of the host's block size, counts
// saturated at 65535; or the fixed figures given for the drive.
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>

#include "machine/dos/dos_kernel.hpp"
#include "machine/hostfs/dos_paths.hpp"
#include "machine/hostfs/drives.hpp"
#include "machine/machine.hpp"

namespace machine {

namespace {

constexpr uint32_t SECTOR_BYTES = 512;
constexpr uint32_t MAX_CLUSTER_BYTES = 16384;
constexpr uint64_t MAX_CLUSTERS = 65535;
constexpr uint16_t INVALID_DRIVE_AX = 0xFFFF;

uint32_t cluster_bytes(uint64_t block) {
    uint32_t c = SECTOR_BYTES;
    while (c < MAX_CLUSTER_BYTES && c * 2u <= block) c *= 2;
    return c;
}

uint16_t saturated(uint64_t blocks, uint64_t block_bytes, uint32_t cluster) {
    if (block_bytes && blocks > UINT64_MAX / block_bytes) return static_cast<uint16_t>(MAX_CLUSTERS);
    return static_cast<uint16_t>(std::min<uint64_t>(blocks * block_bytes / cluster, MAX_CLUSTERS));
}

// DL = drive (0 = current, 1 = A); AX = sectors per cluster or FFFFh, BX = free clusters,
// CX = bytes per sector, DX = total clusters. Carry is not used.
uint16_t disk_free_space(Machine& m, Regs& regs) {
    int number = regs.dl() == 0 ? m.dos.drive_table.current : regs.dl() - 1;
    HostDir root;
    if (!drive_at(m, number) || open_drive_root(m, number, root) != 0) {
        regs.ax = INVALID_DRIVE_AX;
        return 0;
    }
    Drive* d = drive_at(m, number);
    uint32_t cluster = 0;
    uint16_t total = 0, free = 0;
    if (d->geometry) {
        cluster = d->geometry->cluster_bytes;
        total = d->geometry->total_clusters;
        free = d->geometry->free_clusters;
    } else {
        struct statvfs fs{};
        if (::fstatvfs(root.fd.fd, &fs) != 0) {
            regs.ax = INVALID_DRIVE_AX;
            return 0;
        }
        uint64_t block = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
        cluster = cluster_bytes(block);
        total = saturated(fs.f_blocks, block, cluster);
        free = saturated(fs.f_bavail, block, cluster);
    }
    regs.ax = static_cast<uint16_t>(cluster / SECTOR_BYTES);
    regs.bx = free;
    regs.cx = SECTOR_BYTES;
    regs.dx = total;
    return 0;
}

}  // namespace

void add_disk_functions(DosTable& table) { table[0x36] = disk_free_space; }

}  // namespace machine
