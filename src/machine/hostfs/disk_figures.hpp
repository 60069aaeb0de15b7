// The disk figures function 36h gives for a host directory, from what the host's file system
// reports (statvfs): 512-byte sectors, a cluster of the host's block size (512 to 16384 bytes),
// total and free clusters saturated at 65535, never wrapped. 65535 free clusters stands for a
// figure that is not known: the program's space check then lets the writes decide.
#pragma once
#include <cstdint>

namespace machine {

struct DiskFigures {
    uint32_t cluster_bytes = 0;
    uint16_t total_clusters = 0;
    uint16_t free_clusters = 0;
};

// The figures of a file system of total_blocks blocks of block_bytes, free_blocks of them free
// to the user. One that reports no total at all (ramfs, some FUSE and network file systems)
// knows no figure: its free count is unknown, as a disk too large to report is.
DiskFigures host_disk_figures(uint64_t block_bytes, uint64_t total_blocks, uint64_t free_blocks);

// How many bytes of that free space may go with the figures still the same: while the free
// count is saturated, what lies beyond 65535 clusters; 0 when it is not (or not known).
uint64_t saturation_margin(uint64_t block_bytes, uint64_t total_blocks, uint64_t free_blocks);

}  // namespace machine
