/*
 * Turns host block counts into 16-bit cluster counts: the cluster size is picked first, both
 * counts are scaled to it and capped, and the margin is worked out from those same figures.
 */
#include "machine/hostfs/disk_figures.hpp"

#include <algorithm>

namespace machine {

namespace {

constexpr uint32_t SECTOR_BYTES = 512;
constexpr uint32_t MAX_CLUSTER_BYTES = 16384;
constexpr uint64_t MAX_CLUSTERS = 65535;

// Doubles up from one sector, so the result is a power of two: a block of 6000 gives 4096, one
// under 512 still gives 512.
uint32_t cluster_bytes(uint64_t block) {
    uint32_t c = SECTOR_BYTES;
    while (c < MAX_CLUSTER_BYTES && c * 2u <= block) c *= 2;
    return c;
}

uint16_t saturated(uint64_t blocks, uint64_t block_bytes, uint32_t cluster) {
    // Tested by division, since the product itself could wrap to a small count; a block size of 0
    // skips this and yields 0 clusters.
    if (block_bytes && blocks > UINT64_MAX / block_bytes) return static_cast<uint16_t>(MAX_CLUSTERS);
    return static_cast<uint16_t>(std::min<uint64_t>(blocks * block_bytes / cluster, MAX_CLUSTERS));
}

}  // namespace

DiskFigures host_disk_figures(uint64_t block_bytes, uint64_t total_blocks, uint64_t free_blocks) {
    DiskFigures out;
    out.cluster_bytes = cluster_bytes(block_bytes);
    if (total_blocks == 0) {
        out.total_clusters = out.free_clusters = static_cast<uint16_t>(MAX_CLUSTERS);
        return out;
    }
    out.total_clusters = saturated(total_blocks, block_bytes, out.cluster_bytes);
    out.free_clusters = saturated(free_blocks, block_bytes, out.cluster_bytes);
    return out;
}

uint64_t saturation_margin(uint64_t block_bytes, uint64_t total_blocks, uint64_t free_blocks) {
    DiskFigures figures = host_disk_figures(block_bytes, total_blocks, free_blocks);
    if (total_blocks == 0 || figures.free_clusters != MAX_CLUSTERS) return 0;
    uint64_t saturation = MAX_CLUSTERS * figures.cluster_bytes;
    if (block_bytes && free_blocks > UINT64_MAX / block_bytes) return UINT64_MAX - saturation;
    // Cannot wrap below zero, as a capped count means at least 65535 whole clusters: 100000 free
    // blocks of 4096 leave 34465 * 4096 = 141168640 bytes.
    return free_blocks * block_bytes - saturation;
}

}  // namespace machine
