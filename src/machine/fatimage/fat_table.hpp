// The file allocation table of one operation: read from every copy (they must agree), its
// entries read and changed in memory, and the changed bytes written to every copy together.
// Cluster chains are walked with a bound, so a chain that loops or leaves the disk is found.
#pragma once
#include <cstdint>
#include <vector>

#include "machine/fatimage/fat_geometry.hpp"

namespace machine {

constexpr uint32_t FAT_FREE = 0;
constexpr uint32_t FAT_END = 0xFFFF;  // written as the type's end-of-chain mark
constexpr uint32_t FAT_UNCOUNTED = UINT32_MAX;

struct FatTable {
    FatType type = FatType::Fat12;
    uint32_t last_cluster = 1;
    std::vector<uint8_t> bytes;  // entries 0 to last_cluster of the first copy
    // The byte range changed since the last store, [dirty_from, dirty_to).
    uint64_t dirty_from = UINT64_MAX, dirty_to = 0;
    // The count of free clusters once counted (FAT_UNCOUNTED before), and a cluster below which
    // none is free; fat_set keeps both up, so that neither needs a scan from the start again.
    uint32_t free_count = FAT_UNCOUNTED;
    uint32_t free_from = FIRST_CLUSTER;
};

// Entry n: the end-of-chain marks (FF8h-FFFh, FFF8h-FFFFh) come as FAT_END and FAT12's bad
// cluster mark as FAT16's (FFF7h), which no chain can reach.
uint32_t fat_get(const FatTable& t, uint32_t n);
void fat_set(FatTable& t, uint32_t n, uint32_t value);

// Reads every copy. Null, or the damage found (copies that disagree, an image cut short); an
// errno of a failed read in io_error.
const char* fat_load(int fd, const FatGeometry& g, FatTable& out, int& io_error);
// Writes the changed bytes to every copy in turn; 0 or an errno.
int fat_store(int fd, const FatGeometry& g, FatTable& t);

// The clusters of the chain from first (0: an empty chain); null, or the damage found.
const char* fat_chain(const FatTable& t, uint32_t first, std::vector<uint32_t>& out);
uint32_t fat_free_count(FatTable& t);
// Up to count free clusters in ascending order, first fit.
std::vector<uint32_t> fat_free_clusters(FatTable& t, uint32_t count);

// Full reads and writes at an offset of the image: 0, an errno, or -1 for a read that met the
// end of the file.
int read_at(int fd, uint64_t offset, void* buffer, size_t bytes);
int write_at(int fd, uint64_t offset, const void* buffer, size_t bytes);

}  // namespace machine
